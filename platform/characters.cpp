#include "platform/characters.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace sorvane {
namespace {

// How many bytes the UTF-8 sequence led by `lead` should have; 1 for anything that leads none.
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 1;
}

bool isContinuation(unsigned char byte) {
    return byte >= 0x80 && byte <= 0xBF;
}

// Break positions are 32-bit, so a longer stretch of valid text is cut into parts of this size
// (a cluster could be split there, in a text no label comes near).
constexpr std::size_t kLongestStretch = std::size_t{1} << 30;

const std::uint8_t* bytesOf(std::string_view text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

// The code point at the start of `text` and the length of its well-formed UTF-8 sequence;
// a length of 0 when the bytes there are not one.
struct CodePoint {
    UChar32 value = 0;
    std::size_t length = 0;
};
CodePoint codePointAt(std::string_view text, std::size_t at) {
    std::size_t next = at;
    UChar32 c = 0;
    U8_NEXT(bytesOf(text), next, text.size(), c);
    return c < 0 ? CodePoint{} : CodePoint{c, next - at};
}

// Appends the grapheme clusters of well-formed UTF-8 texts to a list of characters.
class ClusterSplitter {
public:
    explicit ClusterSplitter(std::vector<std::string>& out) : out_(out) {
        UErrorCode status = U_ZERO_ERROR;
        breaks_ = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
        if (U_FAILURE(status)) {
            ubrk_close(breaks_);
            breaks_ = nullptr;
        }
    }
    ~ClusterSplitter() {
        ubrk_close(breaks_);
        utext_close(&text_);
    }
    ClusterSplitter(const ClusterSplitter&) = delete;
    ClusterSplitter& operator=(const ClusterSplitter&) = delete;

    void split(std::string_view valid) {
        if (valid.empty()) {
            return;
        }
        UErrorCode status = U_ZERO_ERROR;
        utext_openUTF8(&text_, valid.data(), static_cast<std::int64_t>(valid.size()), &status);
        if (breaks_ != nullptr && U_SUCCESS(status)) {
            ubrk_setUText(breaks_, &text_, &status);
        }
        if (breaks_ == nullptr || U_FAILURE(status)) {
            splitCodePoints(valid);  // no break rules (ICU data missing): still never mid-sequence
            return;
        }
        for (std::int32_t start = ubrk_first(breaks_), end = ubrk_next(breaks_); end != UBRK_DONE;
             start = end, end = ubrk_next(breaks_)) {
            out_.emplace_back(valid.substr(static_cast<std::size_t>(start),
                                           static_cast<std::size_t>(end - start)));
        }
    }

private:
    void splitCodePoints(std::string_view valid) {
        for (std::size_t at = 0; at < valid.size();) {
            const std::size_t length = codePointAt(valid, at).length;
            out_.emplace_back(valid.substr(at, length));
            at += length;
        }
    }

    std::vector<std::string>& out_;
    UBreakIterator* breaks_ = nullptr;
    UText text_ = UTEXT_INITIALIZER;
};

// The simple, locale-free case partner of a code point that maps back to it; a titlecase letter
// goes to lower case. -1 when there is none.
UChar32 casePartner(UChar32 c) {
    const UChar32 lower = u_tolower(c);
    if (lower != c && (u_toupper(lower) == c || u_istitle(c))) {
        return lower;
    }
    const UChar32 upper = u_toupper(c);
    if (upper != c && u_tolower(upper) == c) {
        return upper;
    }
    return -1;
}

void appendHexByte(std::string& out, unsigned char byte) {
    constexpr const char* kDigits = "0123456789abcdef";
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

}  // namespace

std::size_t characterLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
        return 2;
    }
    const std::size_t wanted = sequenceLength(lead);
    std::size_t length = 1;
    while (length < wanted && at + length < text.size() &&
           isContinuation(static_cast<unsigned char>(text[at + length]))) {
        ++length;
    }
    return length;
}

std::vector<std::string> splitCharacters(std::string_view text) {
    std::vector<std::string> characters;
    ClusterSplitter clusters(characters);
    // Well-formed stretches go to the break rules; each byte between them stands alone.
    std::size_t stretch = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = codePointAt(text, at).length;
        if (length == 0 || at + length - stretch > kLongestStretch) {
            clusters.split(text.substr(stretch, at - stretch));
            stretch = at;
        }
        if (length == 0) {
            characters.emplace_back(text.substr(at, 1));
            stretch = ++at;
        } else {
            at += length;
        }
    }
    clusters.split(text.substr(stretch));
    return characters;
}

std::optional<std::string> toggledCase(std::string_view character) {
    if (character.empty()) {
        return std::nullopt;
    }
    const CodePoint first = codePointAt(character, 0);
    const UChar32 partner = first.length == 0 ? -1 : casePartner(first.value);
    if (partner < 0) {
        return std::nullopt;
    }
    std::uint8_t encoded[U8_MAX_LENGTH];
    std::size_t length = 0;
    U8_APPEND_UNSAFE(encoded, length, partner);
    std::string result(reinterpret_cast<const char*>(encoded), length);
    result += character.substr(first.length);
    return result;
}

bool isValidUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = codePointAt(text, at).length;
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

std::string printableName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const auto byte = static_cast<unsigned char>(name[at]);
        const std::size_t length = codePointAt(name, at).length;
        if (byte == '\\') {
            out += "\\\\";
        } else if (length == 0 || byte < 0x20 || byte == 0x7F) {
            appendHexByte(out, byte);
        } else {
            out.append(name.substr(at, length));
        }
        at += std::max<std::size_t>(length, 1);
    }
    return out;
}

std::string labelFromName(std::string_view fileName) {
    // 0x5F and 0x2E never occur inside a UTF-8 sequence, so byte searches are exact.
    const auto underscore = fileName.find('_');
    if (underscore != std::string_view::npos) {
        return std::string(fileName.substr(0, underscore));
    }
    const auto dot = fileName.rfind('.');
    return std::string(dot == std::string_view::npos || dot == 0 ? fileName
                                                                 : fileName.substr(0, dot));
}

std::string toUpper(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 0x20);
        }
    }
    return result;
}

std::string toLower(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 0x20);
        }
    }
    return result;
}

bool isAllUpper(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (c < 'A' || c > 'Z') {
            return false;
        }
    }
    return true;
}

}  // namespace sorvane
