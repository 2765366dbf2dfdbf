#pragma once
// A small framed text table: rows of cells, each column as wide as its widest
// cell plus two blanks unless a fixed width is set, a separator line under the
// rows that ask for one.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace qvdiag {

class QvTextTable {
public:
    QvTextTable() : QvTextTable('-', '|', '+') {}
    QvTextTable(char horizontal, char vertical, char corner);

    void AddCell(const std::string& text);
    void EndRow(bool separator);
    // Columns from 20 on cannot be fixed and are ignored.
    void SetColumnWidth(unsigned column, unsigned width);
    void CalculateColumnWidth(std::vector<uint32_t>& widths) const;

    friend std::ostream& operator<<(std::ostream& os, const QvTextTable& table);

private:
    static constexpr unsigned c_fixedColumns = 20;

    char m_horizontal;
    char m_vertical;
    char m_corner;
    uint32_t m_columnCount = 0;
    std::vector<uint32_t> m_fixedWidths;
    std::vector<bool> m_separators;
    std::vector<std::string> m_currentRow;
    std::vector<std::vector<std::string>> m_rows;
};

}  // namespace qvdiag
