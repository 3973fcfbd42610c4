#include "samples/folder_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace sorvane {

namespace {

constexpr std::size_t kReserveFrom = std::size_t{256} << 10;

// A name inside a listing's byte buffer.
struct NameRef {
    std::uint32_t offset;
    std::uint32_t length;
};

// The names of one kind in a folder: their bytes in one buffer, no string per name.
struct Names {
    std::string bytes;
    std::vector<NameRef> refs;

    std::size_t size() const { return refs.size(); }
    std::string_view operator[](std::size_t k) const {
        return std::string_view(bytes).substr(refs[k].offset, refs[k].length);
    }
    bool add(std::string_view name) {
        if (bytes.size() + name.size() > std::numeric_limits<std::uint32_t>::max()) {
            return false;  // 4 GiB of names in one folder: the rest is not listed
        }
        refs.push_back(
            {static_cast<std::uint32_t>(bytes.size()), static_cast<std::uint32_t>(name.size())});
        bytes.append(name);
        return true;
    }
};

class Pace;
bool sortNaturally(Names& names, Pace* pace);

// Asks `keepGoing` when the pacing says it is time; remembers a refusal.
class Pace {
public:
    Pace(const KeepGoing& keepGoing, const WalkPacing& pacing)
        : keepGoing_(keepGoing), pacing_(pacing), last_(std::chrono::steady_clock::now()) {}

    // One more entry read or handed over.
    bool step() {
        if (++count_ < pacing_.checkEvery) {
            return !stopped_;
        }
        count_ = 0;
        return askIfDue();
    }
    bool askIfDue() {
        if (!stopped_ && keepGoing_ &&
            std::chrono::steady_clock::now() - last_ >= pacing_.interval) {
            stopped_ = !keepGoing_();
            last_ = std::chrono::steady_clock::now();
        }
        return !stopped_;
    }
    bool stopped() const { return stopped_; }

private:
    const KeepGoing& keepGoing_;
    const WalkPacing& pacing_;
    std::chrono::steady_clock::time_point last_;
    std::size_t count_ = 0;
    bool stopped_ = false;
};

}  // namespace

// One read of a folder: the names of its files and of its subfolders, each sorted naturally.
struct FolderListing {
    std::string folder;  // as given, for reuse by a later pattern on the same folder
    dev_t device = 0;
    ino_t inode = 0;
    Names files;
    Names folders;
};

namespace {

// Owns a DIR stream.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

enum class Kind { File, Folder, Other };

Kind kindOf(int dirFd, const dirent& entry) {
    switch (entry.d_type) {
        case DT_REG:
            return Kind::File;
        case DT_DIR:
            return Kind::Folder;
        case DT_LNK:
        case DT_UNKNOWN:
            break;  // follow the link, or ask the file system that gave no type
        default:
            return Kind::Other;  // FIFOs, sockets, devices are never samples
    }
    struct stat st {};
    if (::fstatat(dirFd, entry.d_name, &st, 0) != 0) {
        return Kind::Other;  // a broken link
    }
    if (S_ISREG(st.st_mode)) {
        return Kind::File;
    }
    return S_ISDIR(st.st_mode) ? Kind::Folder : Kind::Other;
}

// Lists a folder, asking `pace` as it reads; nothing when it cannot be read or the pace stopped.
std::unique_ptr<FolderListing> readFolder(const std::string& folder, Pace* pace) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    DirPtr dir(::fdopendir(fd));
    if (!dir) {
        const int error = errno;
        ::close(fd);
        errno = error;  // the caller reports why
        return nullptr;
    }
    auto listing = std::make_unique<FolderListing>();
    listing->folder = folder;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        listing->device = st.st_dev;
        listing->inode = st.st_ino;
        // A folder's own size is about the bytes of its entries: for a big folder, room for the
        // names at once saves copying them again and again as the buffer grows. Small folders
        // grow quicker than fresh memory is touched.
        const auto hint = static_cast<std::size_t>(std::min<off_t>(st.st_size, off_t{64} << 20));
        if (hint >= kReserveFrom) {
            listing->files.bytes.reserve(hint);
            listing->files.refs.reserve(hint / 24);
        }
    }
    // A read error part-way ends the listing as if it were complete.
    while (const dirent* entry = ::readdir(dir.get())) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
            continue;
        }
        switch (kindOf(fd, *entry)) {
            case Kind::File:
                listing->files.add(name);
                break;
            case Kind::Folder:
                listing->folders.add(name);
                break;
            case Kind::Other:
                break;
        }
        if (pace && !pace->step()) {
            return nullptr;
        }
    }
    if (!sortNaturally(listing->files, pace) || !sortNaturally(listing->folders, pace)) {
        return nullptr;
    }
    return listing;
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c;
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Appends a key whose byte order is the natural order of names: letters lower-cased; each run of
// digits as '0', the length of the run without its leading zeros (4 bytes, big-endian) and then
// those digits, so that numbers compare by value. A run starts with the byte '0' whatever its
// digits, which orders it against any other byte exactly as a digit would be.
void appendSortKey(std::string_view name, std::string& key) {
    // A one-digit run grows to six bytes, the most any byte can grow; write through a pointer
    // into that much room, then cut the key to what was written.
    const std::size_t start = key.size();
    key.resize(start + name.size() * 6);
    char* out = key.data() + start;
    for (std::size_t i = 0; i < name.size();) {
        if (!isDigit(name[i])) {
            *out++ = asciiLower(name[i++]);
            continue;
        }
        std::size_t end = i;
        while (end < name.size() && isDigit(name[end])) {
            ++end;
        }
        while (i + 1 < end && name[i] == '0') {
            ++i;
        }
        const auto length = static_cast<std::uint32_t>(end - i);
        *out++ = '0';
        for (int shift = 24; shift >= 0; shift -= 8) {
            *out++ = static_cast<char>((length >> shift) & 0xFF);
        }
        out = std::copy(name.begin() + static_cast<std::ptrdiff_t>(i),
                        name.begin() + static_cast<std::ptrdiff_t>(end), out);
        i = end;
    }
    key.resize(static_cast<std::size_t>(out - key.data()));
}

bool hasExtension(std::string_view name, std::string_view extension) {
    if (extension == "*") {
        return true;
    }
    if (name.size() < extension.size() + 1 || name[name.size() - extension.size() - 1] != '.') {
        return false;
    }
    const auto tail = name.substr(name.size() - extension.size());
    return std::equal(tail.begin(), tail.end(), extension.begin(),
                      [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

// The folder of a pattern "<folder>/*.<extension>", and its extension.
std::pair<std::string, std::string> splitPattern(const std::string& pattern) {
    const auto slash = pattern.rfind('/');
    std::string folder = slash == std::string::npos ? "." : pattern.substr(0, slash + 1);
    std::string glob = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    std::string extension = glob.rfind("*.", 0) == 0 ? glob.substr(2) : glob;
    return {std::move(folder), extension.empty() ? "*" : extension};
}

struct Identity {
    std::uint64_t device;
    std::uint64_t inode;
    bool operator==(const Identity&) const = default;
};

}  // namespace

bool naturalLess(std::string_view a, std::string_view b) {
    std::string keyA;
    std::string keyB;
    appendSortKey(a, keyA);
    appendSortKey(b, keyB);
    return keyA != keyB ? keyA < keyB : a < b;
}

namespace {

// Sorts the refs of `names` into natural order; names equal under the key ("a01", "A1") are
// ordered by their bytes. Keys go into one buffer for the whole folder, not one a name. A pace
// is asked between runs and merges, so a folder of a million names never holds up the window;
// false when it stopped the sort.
bool sortNaturally(Names& names, Pace* pace) {
    struct Entry {
        std::uint64_t head;  // the key's first 8 bytes, big-endian: most comparisons end here
        std::size_t offset;
        std::size_t length;
        NameRef name;
    };
    std::string keys;
    keys.reserve(names.bytes.size() * 6);  // the most a key can grow; never reallocated below
    std::vector<Entry> entries;
    entries.reserve(names.size());
    for (std::size_t k = 0; k < names.size(); ++k) {
        const std::size_t offset = keys.size();
        appendSortKey(names[k], keys);
        std::uint64_t head = 0;
        for (std::size_t b = 0; b < 8; ++b) {
            const std::size_t at = offset + b;
            head = (head << 8) | (at < keys.size() ? static_cast<unsigned char>(keys[at]) : 0u);
        }
        entries.push_back({head, offset, keys.size() - offset, names.refs[k]});
        if (pace && !pace->step()) {
            return false;
        }
    }
    const std::string_view all(keys);
    const std::string_view bytes(names.bytes);
    const auto less = [&](const Entry& x, const Entry& y) {
        if (x.head != y.head) {
            return x.head < y.head;
        }
        const int order = all.substr(x.offset, x.length).compare(all.substr(y.offset, y.length));
        if (order != 0) {
            return order < 0;
        }
        return bytes.substr(x.name.offset, x.name.length) <
               bytes.substr(y.name.offset, y.name.length);
    };
    // Runs sorted one by one, then merged pairwise: the same work as one sort, in slices.
    constexpr std::size_t kRun = 65536;  // sorted in a few milliseconds
    const auto at = [&entries](std::size_t k) {
        return entries.begin() + static_cast<std::ptrdiff_t>(std::min(k, entries.size()));
    };
    for (std::size_t start = 0; start < entries.size(); start += kRun) {
        std::sort(at(start), at(start + kRun), less);
        if (pace && !pace->askIfDue()) {
            return false;
        }
    }
    for (std::size_t width = kRun; width < entries.size(); width *= 2) {
        for (std::size_t start = 0; start + width < entries.size(); start += 2 * width) {
            std::inplace_merge(at(start), at(start + width), at(start + 2 * width), less);
            if (pace && !pace->askIfDue()) {
                return false;
            }
        }
    }
    for (std::size_t k = 0; k < entries.size(); ++k) {
        names.refs[k] = entries[k].name;
    }
    return true;
}

}  // namespace

void sortNaturally(std::vector<std::string>& list) {
    Names names;
    for (const auto& name : list) {
        names.add(name);
    }
    sortNaturally(names, nullptr);
    std::vector<std::string> sorted;
    sorted.reserve(list.size());
    for (std::size_t k = 0; k < names.size(); ++k) {
        sorted.emplace_back(names[k]);
    }
    list.swap(sorted);
}

SearchHandle::SearchHandle() = default;
SearchHandle::~SearchHandle() = default;
bool SearchHandle::isOpen() const {
    return listing_ != nullptr;
}
std::uint64_t SearchHandle::device() const {
    return listing_ ? listing_->device : 0;
}
std::uint64_t SearchHandle::inode() const {
    return listing_ ? listing_->inode : 0;
}
void SearchHandle::close() {
    listing_.reset();
    next_ = 0;
}

std::string findEntry(const std::string& pattern, unsigned mask, SearchHandle& handle) {
    if (!pattern.empty()) {
        auto [folder, extension] = splitPattern(pattern);
        // A second pattern on the folder just listed rewinds that listing instead of reading
        // the folder again: the walk lists each folder's files and then its subfolders.
        if (!handle.listing_ || handle.listing_->folder != folder) {
            handle.listing_ = readFolder(folder, nullptr);
        }
        handle.next_ = 0;
        handle.extension_ = extension;
        if (!handle.listing_) {
            return {};
        }
    } else if (!handle.listing_) {
        return {};
    }
    // Files and folders are kept apart; an entry is admitted by the kind the mask asks for.
    const bool wantFiles = (mask & kFileEntries) != 0;
    const bool wantFolders = (mask & kFolderEntries) != 0;
    const auto& files = handle.listing_->files;
    const auto& folders = handle.listing_->folders;
    const std::size_t fileCount = wantFiles ? files.size() : 0;
    const std::size_t total = fileCount + (wantFolders ? folders.size() : 0);
    while (handle.next_ < total) {
        const std::size_t k = handle.next_++;
        if (k < fileCount) {
            if (hasExtension(files[k], handle.extension_)) {
                return std::string(files[k]);
            }
        } else if (hasExtension(folders[k - fileCount], handle.extension_)) {
            return std::string(folders[k - fileCount]);
        }
    }
    // Keep the read listing for a rewind on the same folder; the walk drops the handle after.
    handle.next_ = total;
    return {};
}

namespace {

// One walk: the ancestors on the path, so link cycles end, and the pace.
struct Walk {
    const std::string& extension;
    bool recursive;
    FolderVisitor& visitor;
    Pace& pace;
    // scanFolder's routine, asked after every subfolder whatever the time.
    const AfterSubfolder* afterSubfolder;
    std::vector<Identity> ancestors;
    std::vector<Identity> skipped;
    // Files to leave out, by the identity of their folder and their name.
    std::vector<std::pair<Identity, std::string>> skippedFiles;
};

// The identity of the file or folder at `path`, with whether it is a folder; nothing when it
// does not exist.
std::optional<std::pair<Identity, bool>> identityOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return std::pair{Identity{st.st_dev, st.st_ino}, S_ISDIR(st.st_mode)};
}

// Puts the folders and files of `paths` that exist into the walk's lists to leave out.
void addSkipped(const std::vector<std::string>& paths, Walk& w) {
    for (const std::string& path : paths) {
        const auto self = identityOf(path);
        if (!self) {
            continue;
        }
        if (self->second) {
            w.skipped.push_back(self->first);
            continue;
        }
        const auto slash = path.rfind('/');
        const auto parent = identityOf(slash == 0 ? "/" : path.substr(0, slash));
        if (slash != std::string::npos && parent) {
            w.skippedFiles.emplace_back(parent->first, path.substr(slash + 1));
        }
    }
}

bool isSkipped(const std::string& base, const Walk& w) {
    if (w.skipped.empty() || w.ancestors.empty()) {
        return false;
    }
    const auto self = identityOf(base);
    return self && std::find(w.skipped.begin(), w.skipped.end(), self->first) != w.skipped.end();
}

bool walk(const std::string& folder, Walk& w) {
    const std::string base = !folder.empty() && folder.back() == '/' ? folder : folder + "/";
    if (isSkipped(base, w)) {
        return true;  // not samples, though below the folder walked; not even listed
    }
    errno = 0;
    const auto listing = readFolder(base, &w.pace);
    if (!listing) {
        if (w.pace.stopped()) {
            return false;
        }
        w.visitor.unreadable(base, errno != 0 ? errno : EIO);  // contributes nothing
        return true;
    }
    const Identity self{listing->device, listing->inode};
    if (std::find(w.ancestors.begin(), w.ancestors.end(), self) != w.ancestors.end()) {
        return true;  // a link back up the tree: walked already
    }

    w.visitor.folder(base);
    std::vector<std::string_view> skippedHere;
    for (const auto& [parent, name] : w.skippedFiles) {
        if (parent == self) {
            skippedHere.push_back(name);
        }
    }
    const Names& files = listing->files;
    for (std::size_t k = 0; k < files.size(); ++k) {
        if (hasExtension(files[k], w.extension) &&
            std::find(skippedHere.begin(), skippedHere.end(), files[k]) == skippedHere.end()) {
            w.visitor.file(files[k]);
        }
        if (!w.pace.step()) {
            return false;
        }
    }
    if (!w.recursive) {
        return true;
    }
    w.ancestors.push_back(self);
    // Subfolders are walked with every name: the extension only filters files.
    const Names& folders = listing->folders;
    for (std::size_t k = 0; k < folders.size(); ++k) {
        if (!walk(base + std::string(folders[k]), w)) {
            return false;
        }
        if (w.afterSubfolder ? !(*w.afterSubfolder)() : !w.pace.askIfDue()) {
            return false;
        }
    }
    w.ancestors.pop_back();
    return true;
}

// Hands each file to a FileFound routine as its own name and path.
class FileFoundVisitor : public FolderVisitor {
public:
    explicit FileFoundVisitor(const FileFound& fileFound) : fileFound_(fileFound) {}
    void folder(std::string_view base) override { base_ = base; }
    void file(std::string_view name) override {
        fileFound_(std::string(name), base_ + std::string(name));
    }

private:
    const FileFound& fileFound_;
    std::string base_;
};

}  // namespace

bool walkFolder(const std::string& folder, const std::string& extension, bool recursive,
                FolderVisitor& visitor, const KeepGoing& keepGoing, const WalkPacing& pacing,
                const std::vector<std::string>& skipped) {
    const std::string pattern = extension.empty() ? "*" : extension;
    Pace pace(keepGoing, pacing);
    Walk w{pattern, recursive, visitor, pace, nullptr, {}, {}, {}};
    addSkipped(skipped, w);
    return walk(folder, w);
}

bool scanFolder(const std::string& folder, const std::string& extension, bool recursive,
                const FileFound& fileFound, const AfterSubfolder& afterSubfolder) {
    const std::string pattern = extension.empty() ? "*" : extension;
    const KeepGoing never;
    const WalkPacing unpaced{std::numeric_limits<std::size_t>::max(), {}};
    Pace pace(never, unpaced);
    FileFoundVisitor visitor(fileFound);
    Walk w{pattern, recursive, visitor, pace, afterSubfolder ? &afterSubfolder : nullptr,
           {},      {},        {}};
    return walk(folder, w);
}

}  // namespace sorvane
