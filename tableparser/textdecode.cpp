/*
 * Turns raw file bytes into UTF-8 text, and repairs or trims UTF-8 strings. utf8SequenceLength is
 * the one strict validator: isValidUtf8, sanitizeUtf8 and trimUnicode all step through text with
 * it, and decodeValid only decodes sequences it has accepted. decodeText keeps input that already
 * passes validation. Otherwise it picks a converter from the leading byte-order mark, falling back
 * to windows-1254 through iconvToUtf8, which writes U+FFFD for each bad unit and carries on.
 */
#include "tablereaders.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace corvina::tableparser {

namespace {

// The UTF-8 bytes of U+FFFD, the replacement character.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence starting at s[i], or 0 if malformed
// (overlong forms, surrogates and code points above U+10FFFF included).
std::size_t utf8SequenceLength(std::string_view s, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80)
        return 1;
    std::size_t len;
    // Allowed range of the second byte, narrowed by the lead byte: E0 needs A0..BF (no overlong
    // forms), ED stops at 9F (no surrogates), F0 starts at 90 and F4 stops at 8F (nothing beyond
    // U+10FFFF).
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 could only encode overlong ASCII, so two-byte leads start at C2.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input counts as malformed.
    if (s.size() - i < len)
        return 0;
    const unsigned char second = byte(i + 1);
    if (second < lo || second > hi)
        return 0;
    for (std::size_t k = 2; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    }
    return len;
}

// Only for a sequence that utf8SequenceLength accepted with this len; C3 A9 gives (0x03 << 6) |
// 0x29 = 0xE9.
char32_t decodeValid(std::string_view s, std::size_t i, std::size_t len)
{
    const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k])); };
    switch (len) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

bool isWhiteSpace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

// Converts with glibc iconv; `unit` is how many input bytes a malformed
// sequence skips (2 for UTF-16 so the rest stays aligned).
std::string iconvToUtf8(const char *fromCode, std::string_view in, std::size_t unit)
{
    iconv_t cd = iconv_open("UTF-8", fromCode);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    struct Closer {
        iconv_t cd;
        ~Closer() { iconv_close(cd); }
    } closer{cd};

    std::string out;
    // A first guess only; the check in the loop and the E2BIG branch double the buffer when the
    // output outgrows it.
    out.resize(in.size() * 2 + 16);
    char *inPtr = const_cast<char *>(in.data());
    std::size_t inLeft = in.size();
    std::size_t used = 0;
    while (inLeft > 0) {
        if (out.size() - used < 16)
            out.resize(out.size() * 2);
        char *outPtr = out.data() + used;
        std::size_t outLeft = out.size() - used;
        const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        // iconv advanced outPtr by what it wrote, so the bytes written so far are the buffer size
        // minus what is left.
        used = out.size() - outLeft;
        // Anything but -1 means the whole remaining input was converted.
        if (rc != static_cast<std::size_t>(-1))
            break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
        } else if (errno == EILSEQ || errno == EINVAL) {
            // EINVAL: truncated sequence at the very end of the input.
            if (out.size() - used < kReplacement.size())
                out.resize(out.size() * 2);
            out.replace(used, kReplacement.size(), kReplacement);
            used += kReplacement.size();
            const std::size_t skip = std::min(unit, inLeft);
            inPtr += skip;
            inLeft -= skip;
            // Resets the converter's state before going on past the skipped bytes.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        } else {
            // Any other error gives an empty string rather than a partial one.
            return {};
        }
    }
    out.resize(used);
    return out;
}

bool startsWith(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

bool isValidUtf8(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = utf8SequenceLength(s, i);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

std::string sanitizeUtf8(std::string_view s)
{
    std::string out;
    out.reserve(s.size() + 8);
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = utf8SequenceLength(s, i);
        if (len == 0) {
            out += kReplacement;
            ++i;
        } else {
            out.append(s.data() + i, len);
            i += len;
        }
    }
    return out;
}

std::string_view trimUnicode(std::string_view s)
{
    // Callers pass valid UTF-8.
    const auto asciiInk = [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x80 && b != 0x20 && (b < 0x09 || b > 0x0D);
    };
    // Non-space ASCII at both ends means there is nothing to trim.
    if (!s.empty() && asciiInk(s.front()) && asciiInk(s.back()))
        return s; // the common case: nothing to trim
    std::size_t begin = 0;
    while (begin < s.size()) {
        const std::size_t len = utf8SequenceLength(s, begin);
        // Stops at a malformed byte as well as at the first non-space character.
        if (len == 0 || !isWhiteSpace(decodeValid(s, begin, len)))
            break;
        begin += len;
    }
    std::size_t end = s.size();
    while (end > begin) {
        std::size_t start = end - 1;
        // Backs up over at most three continuation bytes to the last character's lead byte; for 61
        // C2 A0, start moves from 2 to 1, C2 A0 decodes to U+00A0, and end becomes 1.
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4)
            --start;
        const std::size_t len = utf8SequenceLength(s, start);
        // A sequence that does not end exactly at end is malformed, so trimming stops there.
        if (len != end - start || !isWhiteSpace(decodeValid(s, start, len)))
            break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

std::string decodeText(std::string_view bytes)
{
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    // FF and FE never occur in UTF-8, so UTF-16 with a BOM always fails this test.
    if (isValidUtf8(bytes)) {
        // The BOM would otherwise stick to the first cell.
        if (startsWith(bytes, bom))
            bytes.remove_prefix(bom.size());
        return std::string(bytes);
    }
    // Invalid UTF-8 behind a UTF-8 BOM is still read as UTF-8, with each bad byte replaced.
    if (bytes.size() >= 3 && startsWith(bytes, bom))
        return sanitizeUtf8(bytes.substr(3));
    if (startsWith(bytes, "\xFF\xFE"))
        return iconvToUtf8("UTF-16LE", bytes.substr(2), 2);
    if (startsWith(bytes, "\xFE\xFF"))
        return iconvToUtf8("UTF-16BE", bytes.substr(2), 2);
    // Unit 1: a bad byte is skipped on its own.
    return iconvToUtf8("WINDOWS-1254", bytes, 1);
}

} // namespace corvina::tableparser
