/*
 * Turns a description's object of files into plan entries below a base path. A string, a list of
 * lines or a number becomes fixed content after ${name} expansion with the device variables. An
 * object becomes a QvSimFileSpec of moving values, answers, a register window, a mailbox side and
 * a fault. Dynamic entries go to plan.Spec, fixed ones to plan.File, and a null or `missing` file
 * removes its path. Each error goes to Fail with a where text such as
 * "devices[0].files.name.values.x.period".
 */
#include "sim/host/file_spec.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace qvsim::desc {
namespace {

// Blanks, newlines and tabs between digits are ignored, so "0a 1b\n" gives the bytes 0x0A and 0x1B
// and an empty text gives no bytes; any other character fails.
std::string FromHex(const std::string& hex, const std::string& where) {
    std::string digits;
    for (char c : hex) {
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
        else if (c != ' ' && c != '\n' && c != '\t') Fail(where + ": not a hexadecimal byte text");
    }
    if (digits.size() % 2) Fail(where + ": odd number of hexadecimal digits");
    std::string out;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    }
    return out;
}

int ErrnoByName(const JsonValue& v, const std::string& where) {
    // A name from this list maps to its errno, so "EIO" and 5 give the same result; anything else
    // must be a number from 1 to 4095.
    if (v.IsString()) {
        static const std::map<std::string, int> c_names = {
            {"EINVAL", EINVAL}, {"EIO", EIO}, {"EBUSY", EBUSY}, {"EPERM", EPERM},
            {"EACCES", EACCES}, {"ENODEV", ENODEV}, {"EAGAIN", EAGAIN}, {"ENOSPC", ENOSPC}};
        auto it = c_names.find(v.GetString());
        if (it != c_names.end()) return it->second;
    }
    unsigned long long n = Number(v, where);
    if (n == 0 || n > 4095) Fail(where + ": errno out of range");
    return static_cast<int>(n);
}

// Permission bits: an octal text ("0200") or a number.
unsigned Mode(const JsonValue& v, const std::string& where) {
    // "0644" gives 420; a JSON number is taken as it is, so 420 means 0644 while 644 means 01204;
    // anything above 07777 fails.
    unsigned long long mode = 0;
    if (v.IsString()) {
        std::string text = v.GetString();
        char* end = nullptr;
        mode = std::strtoull(text.c_str(), &end, 8);
        // strtoull alone would accept a leading blank or sign; the character check lets only octal
        // digits through.
        if (text.empty() || !end || *end != '\0' || text.find_first_not_of("01234567") != std::string::npos) {
            Fail(where + ": permission bits in octal, e.g. \"0644\"");
        }
    } else {
        mode = Number(v, where);
    }
    if (mode > 07777) Fail(where + ": permission bits in octal, e.g. \"0644\"");
    return static_cast<unsigned>(mode);
}

// A request or a list of them, trimmed as a written request is.
std::vector<std::string> Requests(const JsonValue& v, const std::string& where) {
    // Trimmed so that they equal the trimmed written request that ClearCounters compares against.
    if (v.IsString()) return {QvSimTrim(v.GetString())};
    if (!v.IsArray()) Fail(where + ": a request or a list of requests");
    std::vector<std::string> requests;
    for (const auto& item : v.GetArray()) {
        if (!item.IsString()) Fail(where + ": a request or a list of requests");
        requests.push_back(QvSimTrim(item.GetString()));
    }
    return requests;
}

QvSimValueSpec ParseValue(const JsonValue& v, const std::string& where) {
    if (!v.IsObject()) Fail(where + ": a moving value is an object");
    QvSimValueSpec spec;
    std::string kind = TextOr(v, "kind", "counter", where);
    if (kind == "counter") spec.kind = QvSimValueSpec::Kind::Counter;
    else if (kind == "drift") spec.kind = QvSimValueSpec::Kind::Drift;
    else if (kind == "cycle") spec.kind = QvSimValueSpec::Kind::Cycle;
    else Fail(where + ".kind: counter, drift or cycle");
    spec.min = DoubleOr(v, "min", 0, where);
    // A drift defaults to the range 0 to 100 starting at 50; counters and cycles default to start
    // 0 and max 0.
    spec.max = DoubleOr(v, "max", spec.kind == QvSimValueSpec::Kind::Drift ? 100 : 0, where);
    spec.start = DoubleOr(v, "start", spec.kind == QvSimValueSpec::Kind::Drift ? (spec.min + spec.max) / 2 : 0, where);
    spec.step = DoubleOr(v, "step", 1, where);
    std::string per = TextOr(v, "per", "read", where);
    if (per != "read" && per != "second") Fail(where + ".per: read or second");
    spec.perSecond = per == "second";
    spec.period = DoubleOr(v, "period", 1.0, where);
    // Rejects zero, negative and sub-millisecond periods.
    if (!(spec.period >= 0.001)) Fail(where + ".period: at least 0.001 seconds");
    spec.decimals = static_cast<int>(SignedOr(v, "decimals", 0, where));
    spec.hex = BoolOr(v, "hex", false, where);
    // A seed of 0 leaves the drift to derive its own from the file path and the value name.
    spec.seed = NumberOr(v, "seed", 0, where);
    if (const JsonValue* c = Member(v, "values")) {
        if (!c->IsArray()) Fail(where + ".values: a list of texts");
        for (const auto& item : c->GetArray()) {
            if (!item.IsString()) Fail(where + ".values: a list of texts");
            spec.cycle.push_back(item.GetString());
        }
    }
    // An empty cycle would read as an empty text, so it is refused here.
    if (spec.kind == QvSimValueSpec::Kind::Cycle && spec.cycle.empty()) Fail(where + ": a cycle needs values");
    if (const JsonValue* c = Member(v, "cleared_by")) {
        // Only a counter uses the clear mark, so cleared_by on a drift or cycle fails.
        if (spec.kind != QvSimValueSpec::Kind::Counter) Fail(where + ".cleared_by: only a counter is cleared");
        spec.clearedBy = Requests(*c, where + ".cleared_by");
    }
    return spec;
}

// One file object: its parts are read in this order because later ones use
// earlier ones (the answers' initial text is the content; a register window's
// selector replaces the answers').
class FileObject {
public:
    FileObject(const JsonValue& v, const Vars& vars, const std::string& where) : m_v(v), m_vars(vars), m_where(where) {}

    // False when the file is not laid out (a `missing` fault).
    bool Parse(QvSimEntry& e) {
        QvSimFileSpec& spec = e.spec;
        Content(spec);
        if (const JsonValue* m = Member(m_v, "mode")) e.mode = Mode(*m, m_where + ".mode");
        Values(spec);
        Answers(spec);
        Registers(spec);
        Mailbox(spec);
        // A missing fault stops parsing here, before write_errno and dynamic are read.
        if (!Fault(spec)) return false;
        if (const JsonValue* w = Member(m_v, "write_errno")) spec.writeErrno = ErrnoByName(*w, m_where + ".write_errno");
        // The added value's {{__static}} token is absent from the text, so Expand leaves the
        // content unchanged; the entry only makes Dynamic() true so the file is served through
        // FUSE.
        if (Member(m_v, "dynamic") && BoolOr(m_v, "dynamic", false, m_where) && !spec.Dynamic()) {
            // Served through FUSE even without a behaviour: a cycle of one value keeps the text.
            spec.values["__static"] = QvSimValueSpec{};
        }
        e.dynamic = spec.Dynamic();
        e.content = spec.text;
        // An explicit mode always wins; these defaults apply only to dynamic files, so a fixed
        // file keeps the plan's own default.
        if (Member(m_v, "mode") == nullptr && e.dynamic) {
            // Permission bits as sysfs shows them for such attributes.
            if (spec.fault == QvSimFault::Unreadable) e.mode = 0200;
            else if (spec.fault == QvSimFault::Unwritable) e.mode = 0444;
        }
        return true;
    }

private:
    void Content(QvSimFileSpec& spec) const {
        // text wins over lines, and lines over hex; hex bytes are not expanded, so a "${" among
        // them stays as it is.
        if (const JsonValue* t = Member(m_v, "text")) {
            if (!t->IsString()) Fail(m_where + ".text: a text");
            spec.text = Expand(t->GetString(), m_vars);
        } else if (const JsonValue* l = Member(m_v, "lines")) {
            if (!l->IsArray()) Fail(m_where + ".lines: a list of texts");
            spec.text = Expand(Lines(*l, m_where + ".lines"), m_vars);
        } else if (const JsonValue* h = Member(m_v, "hex")) {
            if (!h->IsString()) Fail(m_where + ".hex: a text");
            spec.text = FromHex(h->GetString(), m_where + ".hex");
        }
    }

    void Values(QvSimFileSpec& spec) const {
        const JsonValue* values = Member(m_v, "values");
        if (!values) return;
        if (!values->IsObject()) Fail(m_where + ".values: an object of moving values");
        for (const auto& item : values->GetObject()) {
            // Keyed by name for the {{name}} tokens in the text; a name given twice keeps its last
            // object.
            spec.values[item.name.GetString()] = ParseValue(item.value, m_where + ".values." + item.name.GetString());
        }
    }

    // A text, or a list of lines.
    std::string Answer(const JsonValue& a, const char* key) const {
        // Both callers check Member for the key first.
        const JsonValue& v = *Member(a, key);
        return Expand(v.IsArray() ? Lines(v, m_where) : TextOr(a, key, "", m_where), m_vars);
    }

    void Answers(QvSimFileSpec& spec) const {
        const JsonValue* a = Member(m_v, "answers");
        if (!a) return;
        if (!a->IsObject()) Fail(m_where + ".answers: an object");
        spec.answers = true;
        if (const JsonValue* table = Member(*a, "table")) {
            if (!table->IsObject()) Fail(m_where + ".answers.table: an object from request to answer");
            for (const auto& item : table->GetObject()) {
                std::string answer;
                if (item.value.IsString()) answer = item.value.GetString();
                else if (item.value.IsArray()) answer = Lines(item.value, m_where + ".answers.table");
                else Fail(m_where + ".answers.table: answers are texts or lists of lines");
                // Keys and answers are both expanded, so a key can name device variables; the
                // description order is kept for Answer's first-match search.
                spec.table.emplace_back(Expand(item.name.GetString(), m_vars), Expand(answer, m_vars));
            }
        }
        if (Member(*a, "default")) spec.defaultAnswer = Answer(*a, "default");
        if (Member(*a, "initial")) {
            spec.hasInitial = true;
            spec.initial = Answer(*a, "initial");
        } else if (Member(m_v, "text") || Member(m_v, "lines")) {
            spec.hasInitial = true;
            spec.initial = spec.text;
        }
        spec.selectedBy = TextOr(*a, "selected_by", "", m_where);
        spec.rejectUnknown = BoolOr(*a, "reject_unknown", false, m_where);
    }

    void Registers(QvSimFileSpec& spec) const {
        const JsonValue* r = Member(m_v, "registers");
        if (!r) return;
        if (!r->IsObject()) Fail(m_where + ".registers: an object");
        spec.registers = true;
        // With no selected_by here, an answers selector is reset to "".
        spec.selectedBy = TextOr(*r, "selected_by", "", m_where);
        spec.registerDefault = static_cast<uint32_t>(NumberOr(*r, "default", 0, m_where));
        if (const JsonValue* values = ObjectMember(*r, "values", m_where + ".registers")) {
            for (const auto& item : values->GetObject()) {
                // Keys are expanded and must take AddressKey's form, "[select/]0x<lowercase hex>",
                // to be found.
                spec.registerValues[Expand(item.name.GetString(), m_vars)] =
                    static_cast<uint32_t>(Number(item.value, m_where + ".registers.values"));
            }
        }
    }

    // {"role": "requests" | "registers", "answers": {"<command> <sub>": {"status": 0, "payload": "hex bytes"}}}
    void Mailbox(QvSimFileSpec& spec) const {
        const JsonValue* m = Member(m_v, "mailbox");
        if (!m) return;
        const std::string where = m_where + ".mailbox";
        if (!m->IsObject()) Fail(where + ": an object");
        spec.mailbox = TextOr(*m, "role", "", where);
        if (spec.mailbox != "requests" && spec.mailbox != "registers") Fail(where + ".role: requests or registers");
        if (const JsonValue* answers = ObjectMember(*m, "answers", where)) {
            for (const auto& item : answers->GetObject()) {
                const std::string at = where + ".answers." + item.name.GetString();
                if (!item.value.IsObject()) Fail(at + ": an object");
                QvSimMailboxAnswer answer;
                // Only the low eight bits of the status are kept.
                answer.status = static_cast<uint8_t>(NumberOr(item.value, "status", 0, at));
                const std::string bytes = FromHex(TextOr(item.value, "payload", "", at), at + ".payload");
                answer.payload.assign(bytes.begin(), bytes.end());
                // Keyed by the name as written, "<command> <sub>", without ${} expansion.
                spec.mailboxAnswers[item.name.GetString()] = answer;
            }
        }
    }

    // False for `missing`.
    bool Fault(QvSimFileSpec& spec) const {
        const JsonValue* f = Member(m_v, "fault");
        if (!f) return true;
        if (!f->IsString()) Fail(m_where + ".fault: a text");
        std::string fault = f->GetString();
        // Returns before fault_after and garbage are read, so they have no effect on a missing
        // file.
        if (fault == "missing") return false;
        static const std::map<std::string, QvSimFault> c_faults = {
            {"unreadable", QvSimFault::Unreadable}, {"unwritable", QvSimFault::Unwritable},
            {"garbage", QvSimFault::Garbage},       {"read_error", QvSimFault::ReadError},
            {"write_error", QvSimFault::WriteError}};
        auto it = c_faults.find(fault);
        if (it == c_faults.end()) {
            Fail(m_where + ".fault: missing, unreadable, unwritable, garbage, read_error or write_error");
        }
        spec.fault = it->second;
        // fault_after counts the opens that succeed before the fault starts.
        spec.faultAfter = static_cast<unsigned>(NumberOr(m_v, "fault_after", 0, m_where));
        if (const JsonValue* g = Member(m_v, "garbage")) {
            if (!g->IsString()) Fail(m_where + ".garbage: a text");
            spec.garbage = g->GetString();
        }
        return true;
    }

    const JsonValue& m_v;
    const Vars& m_vars;
    const std::string& m_where;
};

// False when the file is not laid out (null, or a `missing` fault).
bool ParseFile(const JsonValue& v, const Vars& vars, const std::string& where, QvSimEntry& e) {
    e.type = QvSimEntry::Type::File;
    // The type is set before this return, so even a removed entry is marked as a file.
    if (v.IsNull()) return false;
    if (v.IsString()) {
        e.content = Expand(v.GetString(), vars);
    } else if (v.IsArray()) {
        e.content = Expand(Lines(v, where), vars);
    } else if (v.IsNumber()) {
        // 42 gives "42\n"; Number yields an unsigned integer, so the text never has decimals.
        e.content = std::to_string(Number(v, where)) + "\n";
    } else if (v.IsObject()) {
        return FileObject(v, vars, where).Parse(e);
    } else {
        Fail(where + ": a file is a text, a list of lines, null or an object");
    }
    return true;
}

}  // namespace

std::string Expand(const std::string& text, const Vars& vars) {
    if (text.find("${") == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // With vars {"card": "1"}, "card${card}" gives "card1"; an unknown name like "${x}" or an
        // unclosed "${" is copied as is, and substituted text is not scanned again.
        if (text.compare(i, 2, "${") == 0) {
            std::size_t close = text.find('}', i + 2);
            if (close != std::string::npos) {
                auto it = vars.find(text.substr(i + 2, close - i - 2));
                if (it != vars.end()) {
                    out += it->second;
                    i = close + 1;
                    continue;
                }
            }
        }
        out += text[i++];
    }
    return out;
}

void ApplyFiles(QvSimPlan& plan, const JsonValue* files, const std::string& base, const Vars& vars,
                const std::string& where) {
    if (!files) return;
    if (!files->IsObject()) Fail(where + ": an object from file name to file");
    for (const auto& item : files->GetObject()) {
        std::string name = item.name.GetString();
        // An empty name or one containing ".." fails; names with '/' pass and make deeper paths.
        if (name.empty() || name.find("..") != std::string::npos) Fail(where + ": bad file name '" + name + "'");
        std::string path = base.empty() ? name : base + "/" + name;
        // With an empty base the name itself must be absolute, e.g. "/sys/x".
        if (path.front() != '/') Fail(where + ": '" + name + "' is not below an absolute path");
        QvSimEntry entry;
        if (!ParseFile(item.value, vars, where + "." + name, entry)) {
            // Removes whatever the plan holds at this path, so a null or missing file takes out
            // one laid there by an earlier layer.
            plan.Remove(path);
            continue;
        }
        if (entry.dynamic) plan.Spec(path, entry.spec, entry.mode);
        else plan.File(path, entry.content, entry.mode);
    }
}

}  // namespace qvsim::desc
