// Parses arbitrary text as a .reg file; whatever parses must survive a
// format-and-parse round trip unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "regfile/regfile.h"

namespace {

// Parses fuzz input as .reg text; a parse failure must report a line of at least 1, and text that
// parses and formats must parse again into keys equal under Same. Same compares keys and values in
// order, and compares a value's type and data only when it is not a removal, so removal entries
// match on name alone.
bool Same(const std::vector<regfile::Key>& a, const std::vector<regfile::Key>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].path != b[i].path || a[i].remove != b[i].remove ||
            a[i].values.size() != b[i].values.size())
            return false;
        for (std::size_t j = 0; j < a[i].values.size(); ++j) {
            const auto& x = a[i].values[j];
            const auto& y = b[i].values[j];
            if (x.name != y.name || x.remove != y.remove) return false;
            if (!x.remove && (x.type != y.type || x.data != y.data)) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<regfile::Key> keys;
    regfile::ParseError error;
    if (!regfile::Parse(text, &keys, &error)) {
        if (error.line < 1) std::abort();
        return 0;
    }
    std::string formatted;
    std::string why;
    // A Format refusal ends the run without a check, so text Format cannot write is not a failure.
    if (!regfile::Format(keys, &formatted, &why)) return 0;
    std::vector<regfile::Key> again;
    if (!regfile::Parse(formatted, &again, &error) || !Same(keys, again)) std::abort();
    return 0;
}
