/*
 * Folds a UTF-8 name to upper case for comparison, one code point at a time. caseFolded sends
 * ASCII bytes straight to simpleUpper and takes the rest through decodeAt, simpleUpper and encode;
 * a byte that decodeAt rejects is copied unchanged, so malformed text is no error. simpleUpper
 * finds the code point's mapping by binary search in the sorted kUpperRuns.
 */
#include "CaseFold.h"

#include "CaseTable.h"

#include <algorithm>

namespace platform::facts {

namespace {

// The code point at `at` and its length in bytes; none (length 0) where the
// bytes there are not well-formed UTF-8.
struct Decoded {
    std::uint32_t code = 0;
    std::size_t length = 0;
};

Decoded decodeAt(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(at);
    std::size_t length = 0;
    std::uint32_t code = 0;
    std::uint32_t least = 0;
    // Bytes 0x80 to 0xC1 and those above 0xF4 start no well-formed sequence. ASCII is refused here
    // too, since caseFolded deals with it before calling.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1FU, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0FU, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07U, least = 0x10000;
    } else {
        return {};
    }
    if (at + length > text.size())
        return {};
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned next = byte(at + i);
        if ((next & 0xC0U) != 0x80U)
            return {};
        // Each continuation byte adds six bits: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
        code = (code << 6U) | (next & 0x3FU);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are no characters.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return {};
    return {code, length};
}

void encode(std::uint32_t code, std::string &out)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0U | (code >> 6U)));
        out.push_back(static_cast<char>(0x80U | (code & 0x3FU)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0U | (code >> 12U)));
        out.push_back(static_cast<char>(0x80U | ((code >> 6U) & 0x3FU)));
        out.push_back(static_cast<char>(0x80U | (code & 0x3FU)));
    } else {
        out.push_back(static_cast<char>(0xF0U | (code >> 18U)));
        out.push_back(static_cast<char>(0x80U | ((code >> 12U) & 0x3FU)));
        out.push_back(static_cast<char>(0x80U | ((code >> 6U) & 0x3FU)));
        out.push_back(static_cast<char>(0x80U | (code & 0x3FU)));
    }
}

} // namespace

std::uint32_t simpleUpper(std::uint32_t c)
{
    if (c < 0x80)
        return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
    // The last run starting at or before `c`; runs never overlap.
    const auto after = std::upper_bound(kUpperRuns.begin(), kUpperRuns.end(), c,
                                        [](std::uint32_t code, const UpperRun &run) { return code < run.first; });
    if (after == kUpperRuns.begin())
        return c;
    // The run before the first one that starts past c is the only run that can hold c.
    const UpperRun &run = *(after - 1);
    // In a run with first 0x100 and step 2, 0x102 is mapped but 0x101 stays as it is.
    if (c > run.last || (c - run.first) % run.step != 0)
        return c;
    // The sum is signed because delta may be negative: -32 takes 0xE9 to 0xC9.
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(c) + run.delta);
}

std::string caseFolded(std::string_view name)
{
    std::string folded;
    folded.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const auto lead = static_cast<unsigned char>(name[at]);
        if (lead < 0x80) {
            folded.push_back(static_cast<char>(simpleUpper(lead)));
            ++at;
            continue;
        }
        const Decoded decoded = decodeAt(name, at);
        if (decoded.length == 0) {
            // Only one byte is passed over, so a valid character right after a stray lead byte is
            // still decoded.
            folded.push_back(name[at++]); // not UTF-8: the byte stands for itself
            continue;
        }
        encode(simpleUpper(decoded.code), folded);
        at += decoded.length;
    }
    return folded;
}

} // namespace platform::facts
