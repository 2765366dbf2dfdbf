/*
 * Collects cells row by row and prints them as a framed table. EndRow closes the row being built
 * and records whether a separator line follows it. operator<< takes the column widths from all
 * rows, with fixed widths overriding them, then prints each cell right-aligned with one blank on
 * each side.
 */
#include "tool/view/text_table.h"

#include <algorithm>
#include <iomanip>

namespace qvdiag {

QvTextTable::QvTextTable(char horizontal, char vertical, char corner)
    : m_horizontal(horizontal), m_vertical(vertical), m_corner(corner), m_fixedWidths(c_fixedColumns, 0) {}

void QvTextTable::AddCell(const std::string& text) { m_currentRow.push_back(text); }

void QvTextTable::EndRow(bool separator) {
    // The widest row sets the column count, so shorter rows end early when printed while separator
    // lines span every column.
    m_columnCount = std::max<uint32_t>(m_columnCount, static_cast<uint32_t>(m_currentRow.size()));
    m_rows.push_back(std::move(m_currentRow));
    // A moved-from vector has no guaranteed contents; clearing it starts the next row empty.
    m_currentRow.clear();
    m_separators.push_back(separator);
}

void QvTextTable::SetColumnWidth(unsigned column, unsigned width) {
    if (column < c_fixedColumns) m_fixedWidths[column] = width;
}

void QvTextTable::CalculateColumnWidth(std::vector<uint32_t>& widths) const {
    widths.assign(m_columnCount, 0);
    for (const auto& row : m_rows)
        for (size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max<uint32_t>(widths[i], static_cast<uint32_t>(row[i].size() + 2));
    // A nonzero fixed width replaces the measured one even when it is narrower than the text; 0
    // means the column is not fixed.
    for (size_t i = 0; i < widths.size() && i < c_fixedColumns; ++i)
        if (m_fixedWidths[i] != 0) widths[i] = m_fixedWidths[i];
}

std::ostream& operator<<(std::ostream& os, const QvTextTable& table) {
    std::vector<uint32_t> widths;
    table.CalculateColumnWidth(widths);
    std::string separator(1, table.m_corner);
    for (uint32_t width : widths) separator += std::string(width, table.m_horizontal) + table.m_corner;

    os << separator << "\n";
    for (size_t r = 0; r < table.m_rows.size(); ++r) {
        const auto& row = table.m_rows[r];
        os << table.m_vertical;
        for (size_t i = 0; i < row.size(); ++i) {
            // A fixed width below 2 leaves no room for the cell: print it whole.
            int room = widths[i] >= 2 ? static_cast<int>(widths[i] - 2) : 0;
            os << ' ' << std::setw(room) << row[i] << ' ' << table.m_vertical;
        }
        os << "\n";
        if (table.m_separators[r]) os << separator << "\n";
    }
    return os;
}

}  // namespace qvdiag
