#include "samples/resume_point.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/characters.h"
#include "platform/files.h"
#include "platform/locations.h"

namespace sorvane {
namespace {

constexpr char kNotAscii = '\x7F';  // stands for a character that is neither space, sign nor digit

// Maps one display character to the ASCII byte it counts as.
char asciiEquivalent(std::string_view character) {
    if (character == "\r\n") {
        return '\n';  // a Windows line end is white space like its two bytes
    }
    if (character.size() == 1) {
        const auto byte = static_cast<unsigned char>(character[0]);
        return byte < 0x80 ? character[0] : kNotAscii;
    }
    if (character.size() != 3) {
        return kNotAscii;
    }
    const auto b0 = static_cast<unsigned char>(character[0]);
    const auto b1 = static_cast<unsigned char>(character[1]);
    const auto b2 = static_cast<unsigned char>(character[2]);
    const unsigned codePoint = ((b0 & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
    if (codePoint == 0x3000) {
        return ' ';  // ideographic space
    }
    if (codePoint >= 0xFF01 && codePoint <= 0xFF5E) {
        return static_cast<char>(codePoint - 0xFF01 + 0x21);  // full-width forms of ! ... ~
    }
    return kNotAscii;
}

bool isSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Walks a text one display character at a time, without copying it apart: a resume file can
// be any size.
class CharacterCursor {
public:
    explicit CharacterCursor(std::string_view text) : text_(text) {}
    bool atEnd() const { return at_ >= text_.size(); }
    // The character under the cursor as the ASCII byte it counts as; kNotAscii at the end.
    char ascii() const {
        return atEnd() ? kNotAscii
                       : asciiEquivalent(text_.substr(at_, characterLength(text_, at_)));
    }
    void advance() { at_ += characterLength(text_, at_); }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

std::int32_t parseResumeText(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(kByteOrderMark)) {
        text.remove_prefix(kByteOrderMark.size());
    }
    CharacterCursor cursor(text);
    while (!cursor.atEnd() && isSpace(cursor.ascii())) {
        cursor.advance();
    }
    bool negative = false;
    if (cursor.ascii() == '+' || cursor.ascii() == '-') {
        negative = cursor.ascii() == '-';
        cursor.advance();
    }
    // Accumulate as a negative number so that INT32_MIN is reachable; stop growing at the limit.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; !cursor.atEnd(); cursor.advance()) {
        const char c = cursor.ascii();
        if (c < '0' || c > '9') {
            break;
        }
        magnitude = std::min(magnitude * 10 + (c - '0'), kLimit);
    }
    if (negative) {
        return static_cast<std::int32_t>(-magnitude);
    }
    return static_cast<std::int32_t>(std::min(magnitude, kLimit - 1));
}

ResumeRead readResumePoint(const std::string& runDirectory) {
    const files::ReadResult read =
        files::readFilePrefix(resumePointPath(runDirectory), kResumeReadBytes);
    if (read.error == ENOENT || read.error == ENOTDIR) {
        return {};  // nothing stored yet: the count starts at 0
    }
    if (!read.ok()) {
        return {0, read.error, true};
    }
    const auto& bytes = read.bytes;
    return {parseResumeText(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())),
            0, true};
}

int writeResumePoint(const std::string& runDirectory, std::int32_t value) {
    const std::string text = std::to_string(value);
    return files::replaceFile(resumePointPath(runDirectory),
                              reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace sorvane
