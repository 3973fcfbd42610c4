/*
 * Turns a model, meaning its network weights together with the fields that describe them, into the
 * bytes of a Torch archive and back. Reading runs through a fixed chain: the file's size, the zip
 * structure with its checksums, the format number, the descriptive fields, then the network's
 * tensors. The first check that fails ends it with a problem and a detail and no model. Reading
 * never moves the file; setAside does that as a separate step, building the new name from the
 * problem. The writer and the parser share nothing but the key strings, so a key has to change in
 * both.
 */
#include "assist/model_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <vector>

#include "assist/picture.h"

namespace sorvane::assist {
namespace {

// Little-endian fields of the zip format.
std::uint64_t fieldAt(const files::Bytes& bytes, std::size_t at, std::size_t width) {
    // Lowest byte first: 50 4b 01 02 read with width 4 gives 0x02014b50. There is no bounds check
    // here, so callers establish that `at + width` lies within the bytes, and a width above 8
    // would shift past the result.
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
    }
    return value;
}

// The signatures as fieldAt returns them; in the file each begins with the bytes 50 4b, "PK".
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kEnd64Signature = 0x06064b50;
constexpr std::uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kEntrySignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
// The sizes cover only the fixed part of each record. The name, extra data and comment that may
// follow have their lengths inside that part.
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kEnd64LocatorSize = 20;
constexpr std::size_t kEnd64Size = 56;
constexpr std::size_t kEntrySize = 46;
constexpr std::size_t kLocalSize = 30;

// The CRC-32 of an entry's content: stored as it is, or deflated. Nothing when it does not unpack
// to `length` bytes. Sizes are below kMaxModelBytes, well within what zlib takes at once.
std::optional<std::uint32_t> entryCrc(const std::uint8_t* data, std::uint64_t stored,
                                      std::uint64_t length, std::uint64_t method) {
    // Method 0 is stored, where both sizes must agree because the content is taken directly from
    // the file.
    if (method == 0) {
        if (stored != length) {
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(crc32(0, data, static_cast<uInt>(length)));
    }
    // Method 8 is deflate. An entry packed any other way cannot be checked, so it counts as one
    // that does not unpack.
    if (method != 8) {
        return std::nullopt;
    }
    // One byte more than expected, so that a stream that runs over shows up: for a length of 100,
    // content of 101 bytes or more produces 101 and fails the comparison below. It also keeps the
    // buffer non-empty for an empty entry.
    std::vector<std::uint8_t> content(length + 1);
    z_stream stream{};
    // Negative window bits select raw deflate, since zip entries carry no zlib header or trailer.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        return std::nullopt;
    }
    stream.next_in = const_cast<std::uint8_t*>(data);
    stream.avail_in = static_cast<uInt>(stored);
    stream.next_out = content.data();
    stream.avail_out = static_cast<uInt>(content.size());
    const int status = inflate(&stream, Z_FINISH);
    const std::uint64_t produced = stream.total_out;
    inflateEnd(&stream);
    // Both conditions matter: a stream cut short never reaches its end, and one that ends properly
    // may still hold fewer or more bytes than the directory promised.
    if (status != Z_STREAM_END || produced != length) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(crc32(0, content.data(), static_cast<uInt>(length)));
}

// Why the archive is not sound, or empty when every entry's content matches its CRC-32.
// Torch's reader takes the entries as the central directory gives them and never checks the
// checksums, so one changed byte of a weight would load as a different weight.
std::string archiveFault(const files::Bytes& bytes) {
    const std::size_t size = bytes.size();
    // Keeps the subtractions of kEndSize below from wrapping around.
    if (size < kEndSize) {
        return "too short for an archive";
    }
    // The end record, after which only a comment of at most 64 KiB may follow.
    std::size_t end = size - kEndSize + 1;
    // Searching backwards finds the record nearest the end. For 70000 bytes the search starts at
    // 69978 and stops at 70000 - 22 - 65535 = 4443; for a small file it goes down to 0.
    const std::size_t lowest = size >= kEndSize + 0xFFFF ? size - kEndSize - 0xFFFF : 0;
    do {
        --end;
    } while (end > lowest && fieldAt(bytes, end, 4) != kEndSignature);
    // The loop also stops on reaching `lowest` without a match, so the signature is tested once
    // more.
    if (fieldAt(bytes, end, 4) != kEndSignature) {
        return "no end of archive (cut short?)";
    }
    std::uint64_t entries = fieldAt(bytes, end + 10, 2);
    std::uint64_t directorySize = fieldAt(bytes, end + 12, 4);
    std::uint64_t directory = fieldAt(bytes, end + 16, 4);
    // A field with all bits set means the real value did not fit and stands in the 64-bit end
    // record. The locator directly before the ordinary end record gives that record's offset.
    if (entries == 0xFFFF || directorySize == 0xFFFFFFFF || directory == 0xFFFFFFFF) {
        if (end < kEnd64LocatorSize ||
            fieldAt(bytes, end - kEnd64LocatorSize, 4) != kEnd64LocatorSignature) {
            return "no 64-bit end of archive";
        }
        const std::uint64_t end64 = fieldAt(bytes, end - kEnd64LocatorSize + 8, 8);
        // The size is compared first, as `size - kEnd64Size` would wrap for a shorter file and let
        // a wild offset through.
        if (size < kEnd64Size || end64 > size - kEnd64Size ||
            fieldAt(bytes, end64, 4) != kEnd64Signature) {
            return "a broken 64-bit end of archive";
        }
        entries = fieldAt(bytes, end64 + 32, 8);
        directorySize = fieldAt(bytes, end64 + 40, 8);
        directory = fieldAt(bytes, end64 + 48, 8);
    }
    // Subtracting instead of adding the two avoids overflow, as 64-bit values from the file can be
    // close to the maximum. An archive without entries is refused too, since it cannot hold a
    // model.
    if (entries == 0 || directory > size || directorySize > size - directory) {
        return "a broken directory";
    }
    std::size_t at = directory;
    // Entries may all point at one small deflated stream: what they unpack to is capped as a
    // whole, so that a hostile file cannot hold the load for hours.
    std::uint64_t unpacked = 0;
    // A huge entry count cannot keep this running: each round moves at least 46 bytes ahead and
    // fails once the directory is used up.
    for (std::uint64_t e = 0; e < entries; ++e) {
        if (at + kEntrySize > directory + directorySize ||
            fieldAt(bytes, at, 4) != kEntrySignature) {
            return "a broken directory entry";
        }
        const auto method = fieldAt(bytes, at + 10, 2);
        const auto crc = static_cast<std::uint32_t>(fieldAt(bytes, at + 16, 4));
        std::uint64_t stored = fieldAt(bytes, at + 20, 4);
        std::uint64_t length = fieldAt(bytes, at + 24, 4);
        const std::size_t nameLength = fieldAt(bytes, at + 28, 2);
        const std::size_t extraLength = fieldAt(bytes, at + 30, 2);
        const std::size_t commentLength = fieldAt(bytes, at + 32, 2);
        std::uint64_t local = fieldAt(bytes, at + 42, 4);
        // With a name of 10 bytes, 4 of extra data and no comment, the next entry starts 46 + 14 =
        // 60 bytes after this one.
        const std::size_t next = at + kEntrySize + nameLength + extraLength + commentLength;
        if (next > directory + directorySize) {
            return "a broken directory entry";
        }
        // The 64-bit sizes and offset, in this order, for those the entry gives as 0xFFFFFFFF.
        for (std::size_t x = at + kEntrySize + nameLength; x + 4 <= next - commentLength;) {
            const auto id = fieldAt(bytes, x, 2);
            const std::size_t dataSize = fieldAt(bytes, x + 2, 2);
            std::size_t field = x + 4;
            if (field + dataSize > next - commentLength) {
                return "a broken directory entry";
            }
            // Block 1 holds values only for the fields that overflowed, so `field` moves on only
            // when one is taken. If just the offset is 0xFFFFFFFF, the first 8 bytes are the
            // offset, not the unpacked length.
            if (id == 1) {
                for (std::uint64_t* value : {&length, &stored, &local}) {
                    if (*value == 0xFFFFFFFF) {
                        if (field + 8 > x + 4 + dataSize) {
                            return "a broken directory entry";
                        }
                        *value = fieldAt(bytes, field, 8);
                        field += 8;
                    }
                }
            }
            x += 4 + dataSize;
        }
        // The directory entry that got this far takes at least 46 bytes of the file, so
        // subtracting kLocalSize cannot wrap.
        if (local > size - kLocalSize || fieldAt(bytes, local, 4) != kLocalSignature) {
            return "a broken entry";
        }
        // The name and extra lengths come from the local header, not the directory entry, because
        // the two copies of the extra data may differ in length.
        const std::uint64_t data =
            local + kLocalSize + fieldAt(bytes, local + 26, 2) + fieldAt(bytes, local + 28, 2);
        // `data` is tested before it is subtracted. Limiting `length` here keeps entryCrc from
        // allocating whatever the file claims, and keeps the running total below from overflowing.
        if (data > size || stored > size - data || length > kMaxModelBytes) {
            return "an entry past the end (cut short?)";
        }
        unpacked += length;
        if (unpacked > kMaxModelBytes) {
            return "entries that unpack to more than a model may hold";
        }
        const std::optional<std::uint32_t> actual =
            entryCrc(bytes.data() + data, stored, length, method);
        if (!actual) {
            return "an entry that does not unpack";
        }
        // The checksum compared is the directory's, not the local header's copy.
        if (*actual != crc) {
            return "a checksum that does not match its entry";
        }
        at = next;
    }
    return {};
}

// Class 0 is left out. The characters stand in class order, so a network with the same classes in
// another order has another alphabet and is refused by parseModelFile.
std::string alphabetOfClasses() {
    std::string alphabet;
    for (int cls = 1; cls < kClasses; ++cls) {
        alphabet += characterOf(cls);
    }
    return alphabet;
}

// Only the specializations below exist, so asking for another type fails at link time. Each throws
// when the key is missing or holds another type, which parseModelFile turns into a refusal.
template <typename T>
T fieldOf(torch::serialize::InputArchive& archive, const std::string& key);

template <>
std::int64_t fieldOf(torch::serialize::InputArchive& archive, const std::string& key) {
    c10::IValue value;
    archive.read(key, value);
    return value.toInt();
}
template <>
double fieldOf(torch::serialize::InputArchive& archive, const std::string& key) {
    c10::IValue value;
    archive.read(key, value);
    return value.toDouble();
}
template <>
bool fieldOf(torch::serialize::InputArchive& archive, const std::string& key) {
    c10::IValue value;
    archive.read(key, value);
    return value.toBool();
}
template <>
std::string fieldOf(torch::serialize::InputArchive& archive, const std::string& key) {
    c10::IValue value;
    archive.read(key, value);
    return value.toStringRef();
}

// Leaves the result's model unset, so a caller gets the reason and nothing to use.
ModelFileRead refused(ModelFileProblem problem, std::string detail) {
    ModelFileRead read;
    read.problem = problem;
    read.detail = std::move(detail);
    return read;
}

// How broad the file's network is, told by its first convolution's weights ([channels, 1, 3, 3]);
// nothing when they are missing.
std::optional<std::int64_t> channelsOf(torch::serialize::InputArchive& archive) {
    try {
        torch::serialize::InputArchive features;
        archive.read("features", features);
        torch::serialize::InputArchive first;
        features.read("0", first);
        torch::Tensor weight;
        first.read("weight", weight);
        // A weight that is not four-dimensional yields 0 rather than nothing, so validChannels
        // judges it instead of it being reported as missing.
        return weight.dim() == 4 ? weight.size(0) : std::int64_t{0};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Text for refusal details: height 32, width 24, one channel and the alphabet AB give 32x24x1
// "AB".
std::string shapeText(const InputShape& shape) {
    return std::to_string(shape.height) + "x" + std::to_string(shape.width) + "x" +
           std::to_string(shape.channels) + " \"" + shape.alphabet + "\"";
}

}  // namespace

// What this build's network reads. parseModelFile demands an exact match, so changing the input
// size or the classes makes it refuse files saved before.
InputShape networkShape() {
    return {kInputHeight, kInputWidth, 1, alphabetOfClasses()};
}

// The channel count of the network is not written as a field; channelsOf recovers it from the
// weights. A field added here and required in parseModelFile makes files without it unreadable, so
// the format number should rise with it. Counts are cast because an archive value holds signed
// 64-bit integers.
files::Bytes modelFileBytes(const ModelFile& model) {
    torch::serialize::OutputArchive archive;
    model.net->save(archive);
    archive.write("format", c10::IValue(model.format));
    archive.write("input.height", c10::IValue(model.shape.height));
    archive.write("input.width", c10::IValue(model.shape.width));
    archive.write("input.channels", c10::IValue(model.shape.channels));
    archive.write("input.alphabet", c10::IValue(model.shape.alphabet));
    archive.write("identity", c10::IValue(model.identity));
    archive.write("base", c10::IValue(model.base));
    archive.write("calibration.temperature", c10::IValue(model.calibration.temperature));
    archive.write("calibration.sureLogOdds", c10::IValue(model.calibration.sureLogOdds));
    archive.write("calibration.fitted", c10::IValue(model.calibration.fitted));
    archive.write("names.reliability", c10::IValue(model.reliability));
    archive.write("settled", c10::IValue(static_cast<std::int64_t>(model.settled)));
    archive.write("ready", c10::IValue(model.ready));
    archive.write("relearntWith", c10::IValue(static_cast<std::int64_t>(model.relearntWith)));
    std::ostringstream stream;
    archive.save_to(stream);
    const std::string text = stream.str();
    return files::Bytes(text.begin(), text.end());
}

// The order of the checks decides which problem is reported, and later steps rely on earlier ones.
// Torch sees the bytes only after archiveFault has matched every checksum.
ModelFileRead parseModelFile(const files::Bytes& bytes) {
    if (bytes.size() > kMaxModelBytes) {
        return refused(ModelFileProblem::tooLarge, std::to_string(bytes.size()) + " bytes");
    }
    if (std::string fault = archiveFault(bytes); !fault.empty()) {
        return refused(ModelFileProblem::damaged, fault);
    }
    torch::serialize::InputArchive archive;
    ModelFile model;
    try {
        std::istringstream stream(std::string(bytes.begin(), bytes.end()));
        archive.load_from(stream);
        model.format = fieldOf<std::int64_t>(archive, "format");
    } catch (const std::exception&) {
        return refused(ModelFileProblem::notAModel, "no format");
    }
    // Tested before any other field is read, so a file from a later version is reported as newer
    // and not as one with missing fields. An older format is simply not a model here; nothing
    // converts it.
    if (model.format > kModelFormat) {
        return refused(ModelFileProblem::newerFormat, "format " + std::to_string(model.format) +
                                                          ", this version reads " +
                                                          std::to_string(kModelFormat));
    }
    if (model.format != kModelFormat) {
        return refused(ModelFileProblem::notAModel, "format " + std::to_string(model.format));
    }
    std::int64_t settled = 0;
    std::int64_t relearntWith = 0;
    try {
        model.shape.height = fieldOf<std::int64_t>(archive, "input.height");
        model.shape.width = fieldOf<std::int64_t>(archive, "input.width");
        model.shape.channels = fieldOf<std::int64_t>(archive, "input.channels");
        model.shape.alphabet = fieldOf<std::string>(archive, "input.alphabet");
        model.identity = fieldOf<std::string>(archive, "identity");
        model.base = fieldOf<std::string>(archive, "base");
        model.calibration.temperature = fieldOf<double>(archive, "calibration.temperature");
        model.calibration.sureLogOdds = fieldOf<double>(archive, "calibration.sureLogOdds");
        model.calibration.fitted = fieldOf<bool>(archive, "calibration.fitted");
        model.reliability = fieldOf<double>(archive, "names.reliability");
        settled = fieldOf<std::int64_t>(archive, "settled");
        model.ready = fieldOf<bool>(archive, "ready");
        relearntWith = fieldOf<std::int64_t>(archive, "relearntWith");
    } catch (const std::exception&) {
        return refused(ModelFileProblem::notAModel, "a field is missing or of another type");
    }
    if (const InputShape ours = networkShape(); model.shape != ours) {
        return refused(ModelFileProblem::otherShape,
                       "reads " + shapeText(model.shape) + ", this version " + shapeText(ours));
    }
    // Checked while still signed: cast to an unsigned 64-bit size, -1 would become
    // 18446744073709551615.
    if (settled < 0 || relearntWith < 0) {
        return refused(ModelFileProblem::notAModel, "a negative count");
    }
    model.settled = static_cast<std::size_t>(settled);
    model.relearntWith = static_cast<std::size_t>(relearntWith);
    // Must come before the range check, because every comparison with NaN is false and a NaN
    // temperature would pass `<= 0` unnoticed.
    if (!std::isfinite(model.calibration.temperature) ||
        !std::isfinite(model.calibration.sureLogOdds) || !std::isfinite(model.reliability)) {
        return refused(ModelFileProblem::notFinite, "a calibration value");
    }
    if (model.calibration.temperature <= 0 || model.reliability < 0 || model.reliability > 1) {
        return refused(ModelFileProblem::notAModel, "a calibration value out of range");
    }
    // The network has to be built at the file's own breadth before its weights can be loaded, so
    // this is read ahead of them.
    const std::optional<std::int64_t> channels = channelsOf(archive);
    if (!channels) {
        return refused(ModelFileProblem::notAModel, "the network's weights are missing");
    }
    if (!validChannels(*channels)) {
        return refused(ModelFileProblem::otherShape,
                       "a network of " + std::to_string(*channels) + " channels");
    }
    model.net = CaseNet(*channels);
    // Loading puts the file's tensors in place whatever their sizes: a network of another
    // shape is told by them.
    std::vector<std::pair<std::string, std::vector<std::int64_t>>> sizes;
    // Records the sizes of the freshly built network, parameters first and then buffers. The
    // checks after loading must walk in the same order.
    for (const auto& item : model.net->named_parameters()) {
        sizes.emplace_back(item.key(), item.value().sizes().vec());
    }
    for (const auto& item : model.net->named_buffers()) {
        sizes.emplace_back(item.key(), item.value().sizes().vec());
    }
    try {
        model.net->load(archive);
    } catch (const std::exception&) {
        return refused(ModelFileProblem::notAModel, "the network's weights are missing");
    }
    // Switches off training behaviour, such as dropout or the updating of running averages, in
    // layers that have it.
    model.net->eval();
    // Runs on through both loops without a reset: with 6 parameters, the first buffer is compared
    // with sizes[6].
    std::size_t k = 0;
    for (const auto& item : model.net->named_parameters()) {
        if (item.value().sizes().vec() != sizes[k++].second) {
            return refused(ModelFileProblem::otherShape, "the weights " + item.key());
        }
        if (!torch::isfinite(item.value()).all().item<bool>()) {
            return refused(ModelFileProblem::notFinite, "the weights " + item.key());
        }
    }
    for (const auto& item : model.net->named_buffers()) {
        if (item.value().sizes().vec() != sizes[k++].second) {
            return refused(ModelFileProblem::otherShape, "the weights " + item.key());
        }
        // Integer buffers are skipped, as they cannot hold NaN or infinity.
        if (item.value().is_floating_point() && !torch::isfinite(item.value()).all().item<bool>()) {
            return refused(ModelFileProblem::notFinite, "the weights " + item.key());
        }
    }
    ModelFileRead read;
    read.model = std::move(model);
    return read;
}

// A missing, irregular or unreadable file gives a default result with no model and no detail,
// unlike a refusal, which names its problem.
ModelFileRead readModelFile(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        // No file is no model; one that cannot be examined is not one to believe either, and
        // the save that follows will say why it cannot write there.
        return {};
    }
    // A directory, pipe or device is not read at all; opening a pipe could block.
    if (!S_ISREG(status.st_mode)) {
        return {};
    }
    // Judged by the reported size, so an oversized file is refused without being read into memory.
    if (static_cast<std::uint64_t>(status.st_size) > kMaxModelBytes) {
        return refused(ModelFileProblem::tooLarge, std::to_string(status.st_size) + " bytes");
    }
    // One that grew since is refused by its bytes.
    files::ReadResult read = files::readFilePrefix(path, kMaxModelBytes + 1);
    if (!read.ok()) {
        return {};
    }
    return parseModelFile(read.bytes);
}

// The texts become part of file names through setAsideName, so changing one changes where later
// refusals of that kind are put.
const char* problemName(ModelFileProblem problem) {
    switch (problem) {
        case ModelFileProblem::none:
            return "none";
        case ModelFileProblem::tooLarge:
            return "too-large";
        case ModelFileProblem::damaged:
            return "damaged";
        case ModelFileProblem::notAModel:
            return "not-a-model";
        case ModelFileProblem::notFinite:
            return "not-finite";
        case ModelFileProblem::otherShape:
            return "other-shape";
        case ModelFileProblem::newerFormat:
            return "newer-format";
        case ModelFileProblem::otherBase:
            return "other-base";
    }
    return "unknown";
}

// A damaged file "m" becomes "m.refused-damaged".
std::string setAsideName(const std::string& path, ModelFileProblem problem) {
    return path + ".refused-" + problemName(problem);
}

// Returns the new path, or an empty string when the file could not be moved. Names already taken
// are passed over: first the plain name, then ".2", ".3" and so on up to ".998", after which it
// gives up.
std::string setAside(const std::string& path, ModelFileProblem problem, const std::string& detail) {
    const std::string name = setAsideName(path, problem);
    std::string target = name;
    int error = 0;
    for (int n = 2; n < 1000; ++n) {
        // Never over an earlier one: each may be the only copy of someone's model.
        bool moved =
            renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0;
        if (!moved && errno == EINVAL) {
            // A file system that cannot rename without replacing: a link fails as well on a
            // taken name.
            moved = link(path.c_str(), target.c_str()) == 0 && unlink(path.c_str()) == 0;
        }
        if (moved) {
            std::fprintf(stderr, "sorvane: model file %s refused (%s: %s), set aside as %s\n",
                         path.c_str(), problemName(problem), detail.c_str(), target.c_str());
            return target;
        }
        // Belongs to whichever call failed last, the rename or the fallback. Only a taken name is
        // worth another try; an error such as a missing permission would recur under any number.
        error = errno;
        if (error != EEXIST) {
            break;
        }
        target = name + "." + std::to_string(n);
    }
    std::fprintf(stderr, "sorvane: model file %s refused (%s: %s), cannot set it aside: %s\n",
                 path.c_str(), problemName(problem), detail.c_str(), std::strerror(error));
    return {};
}

}  // namespace sorvane::assist
