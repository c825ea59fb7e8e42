/*
 * Reads a PE32+ or ELF64 module into a ModuleFile: its machine, exported names and property list,
 * and for PE also its imports and resources. Parse picks the format from the first bytes and
 * passes a Bytes view to PeReader or ReadElf; Bytes checks offsets and fetches data from a Source,
 * which is an open file or a span in memory. Faults in the format are thrown as Malformed, and
 * Parse turns them into an input error beginning with the path; read errors from FileSource
 * already carry the name and pass through. Bytes keeps a reference to its Source and PeReader one
 * to its Bytes, so each must outlive its user.
 */
#include "refhost/module_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "refhost/error.h"

namespace refhost {
namespace {

// What is wrong with the bytes; turned into an Error that names the file at the top.
struct Malformed {
  std::string what;
};

// Where a module's bytes come from: the file, read a range at a time, or bytes in memory.
class Source {
 public:
  virtual ~Source() = default;
  virtual uint64_t size() const = 0;
  // Fills `out` with the `count` bytes at `offset`, which lie within size(). Raises an input
  // Error naming the file when they cannot be read.
  virtual void Read(uint64_t offset, uint8_t* out, size_t count) const = 0;
};

class MemorySource final : public Source {
 public:
  // Keeps a view, not a copy, so the caller's bytes must outlive this object.
  explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  // Does no range check of its own. Bytes keeps the range within size(), by Need in Copy and by
  // cutting the last page short in At.
  void Read(uint64_t offset, uint8_t* out, size_t count) const override {
    std::memcpy(out, bytes_.data() + offset, count);
  }

 private:
  std::span<const uint8_t> bytes_;
};

// The result is put after the file's name and a colon, so each text has to read on from there.
std::string OpenFailure(int error) {
  switch (error) {
    case ENOENT: return "no such file";
    case ENOTDIR: return "no such file (a folder on its path is a file)";
#if defined(ELOOP)
    case ELOOP: return "a symbolic link loop (too many levels of symbolic links)";
#endif
    case EACCES: return "cannot be opened: permission denied";
    default: return std::string("cannot be opened: ") + std::strerror(error);
  }
}

#if !defined(_WIN32)
// The kind of a file that is not a regular file, for the message refusing it.
std::string NotRegular(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISFIFO(mode)) return "is a FIFO (named pipe), not a regular file";
  if (S_ISCHR(mode)) return "is a character device, not a regular file";
  if (S_ISBLK(mode)) return "is a block device, not a regular file";
  if (S_ISSOCK(mode)) return "is a socket, not a regular file";
  return "is not a regular file";
}
#endif

// A regular file, opened without blocking (a FIFO would wait for a writer) and refused unless it
// is a regular file; ranges are read with positioned reads.
class FileSource final : public Source {
 public:
  explicit FileSource(const std::filesystem::path& path) : name_(path.string()) {
#if defined(_WIN32)
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) throw InputError(name_ + ": no such file");
    if (std::filesystem::is_directory(status)) throw InputError(name_ + ": is a directory");
    if (!std::filesystem::is_regular_file(status)) {
      throw InputError(name_ + ": is not a regular file");
    }
    fd_ = _wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd_ < 0) throw InputError(name_ + ": " + OpenFailure(errno));
    struct _stat64 st;
    if (_fstat64(fd_, &st) != 0) Fail("cannot be examined", errno);
    // The checks above looked at the path; this one looks at what was opened, which differs if the
    // path was replaced in between.
    if ((st.st_mode & _S_IFMT) != _S_IFREG) {
      Close();
      throw InputError(name_ + ": is not a regular file");
    }
    size_ = uint64_t(st.st_size);
#else
    // O_CLOEXEC keeps the descriptor out of programs this process starts, and O_NOCTTY keeps a
    // terminal device from becoming the controlling terminal before the check below refuses it.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0) throw InputError(name_ + ": " + OpenFailure(errno));
    struct stat st;
    if (::fstat(fd_, &st) != 0) Fail("cannot be examined", errno);
    if (!S_ISREG(st.st_mode)) {
      // A destructor does not run for an object whose constructor throws, so the descriptor has to
      // be closed here.
      Close();
      throw InputError(name_ + ": " + NotRegular(st.st_mode));
    }
    // The size is taken once. Bytes checks offsets against it, so later growth goes unseen and a
    // file that shrinks shows up as an early end in Read.
    size_ = uint64_t(st.st_size);
#endif
  }
  ~FileSource() override { Close(); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  uint64_t size() const override { return size_; }

  void Read(uint64_t offset, uint8_t* out, size_t count) const override {
    // A read may deliver less than asked, so the loop goes on from where it stopped: if 4096 bytes
    // are wanted and 1000 arrive, the next turn asks for 3096 at offset + 1000. A count of 0
    // touches the file not at all.
    while (count > 0) {
#if defined(_WIN32)
      // _read takes an unsigned count, so a size_t request is cut into pieces of at most 1 MiB.
      const unsigned piece = unsigned(std::min<size_t>(count, 1u << 20));
      // The seek and the read go through the descriptor's single file position, so two threads
      // must not read from one FileSource at once.
      const long long n =
          _lseeki64(fd_, (long long)offset, SEEK_SET) < 0 ? -1 : _read(fd_, out, piece);
#else
      const ssize_t n = ::pread(fd_, out, count, off_t(offset));
      // A signal arrived before any byte was read; nothing has moved, so the same request is
      // repeated.
      if (n < 0 && errno == EINTR) continue;
#endif
      if (n < 0) Fail("cannot be read", errno);
      if (n == 0) {
        throw InputError(name_ + ": cannot be read: it ends at byte " + std::to_string(offset) +
                         ", before the " + std::to_string(size_) + " bytes it had when opened");
      }
      out += n;
      offset += uint64_t(n);
      count -= size_t(n);
    }
  }

 private:
  [[noreturn]] void Fail(const char* what, int error) const {
    throw InputError(name_ + ": " + what + " (" + std::strerror(error) + ")");
  }
  // May be called more than once: fd_ becomes -1, so a later call cannot close a descriptor number
  // that has since been given to another file.
  void Close() {
#if defined(_WIN32)
    if (fd_ >= 0) _close(fd_);
#else
    if (fd_ >= 0) ::close(fd_);
#endif
    fd_ = -1;
  }

  std::string name_;
  int fd_ = -1;
  uint64_t size_ = 0;
};

// Little-endian reads that check every offset against the end of the file first. The bytes come
// from the source a page at a time through a small cache, so a file is never read whole.
//
// Names are charged against a budget of what the file can hold: tables whose entries all point
// at the same long name would otherwise turn a small file into gigabytes of copies.
class Bytes {
 public:
  explicit Bytes(const Source& source) : source_(source), size_(source.size()) {}

  uint64_t size() const { return size_; }
  bool Has(uint64_t offset, uint64_t count) const {
    // Written as a subtraction because offset + count could wrap around. In a file of 100 bytes,
    // offset 90 with count 20 fails as 20 > 10. An empty range at the very end passes.
    return offset <= size_ && count <= size_ - offset;
  }
  void Need(uint64_t offset, uint64_t count, const char* what) const {
    if (!Has(offset, count)) {
      throw Malformed{std::string(what) + " lies beyond the end of the file (offset " +
                      std::to_string(offset) + ", " + std::to_string(count) + " bytes, file has " +
                      std::to_string(size_) + ")"};
    }
  }
  uint8_t U8(uint64_t offset, const char* what) const {
    Need(offset, 1, what);
    return At(offset);
  }
  uint16_t U16(uint64_t offset, const char* what) const {
    Need(offset, 2, what);
    return uint16_t(At(offset) | (At(offset + 1) << 8));
  }
  uint32_t U32(uint64_t offset, const char* what) const {
    Need(offset, 4, what);
    // Each byte is widened before the shift; as an int, a top byte of 0x80 or more shifted by 24
    // would reach the sign bit.
    return uint32_t(At(offset)) | (uint32_t(At(offset + 1)) << 8) |
           (uint32_t(At(offset + 2)) << 16) | (uint32_t(At(offset + 3)) << 24);
  }
  uint64_t U64(uint64_t offset, const char* what) const {
    return uint64_t(U32(offset, what)) | (uint64_t(U32(offset + 4, what)) << 32);
  }
  // A zero-terminated name that must end before `limit`. Names are short; the bound keeps a
  // crafted file with many pointers into one long unterminated run from taking quadratic time.
  std::string CString(uint64_t offset, uint64_t limit, const char* what) const {
    constexpr uint64_t kMaxNameLength = 4096;
    // At does not check its offset, so the limit is first cut to the file's size.
    limit = std::min<uint64_t>(limit, size_);
    if (offset >= limit) throw Malformed{std::string(what) + " lies beyond its table"};
    // Leaves room for 4096 characters and their zero; a longer name ends in the error below. The
    // sum cannot wrap, as offset is already known to lie within the file.
    limit = std::min<uint64_t>(limit, offset + kMaxNameLength + 1);
    std::string name;
    for (uint64_t at = offset; at < limit; ++at) {
      const uint8_t c = At(at);
      if (c == 0) {
        // Charged only once the name is complete, and without its zero.
        ChargeName(name.size(), what);
        return name;
      }
      name += char(c);
    }
    throw Malformed{std::string(what) + " has no terminating zero"};
  }
  // Whether the zero-terminated name at `offset`, within `limit`, is `expected`; reads no more
  // than that name's length.
  bool NameIs(uint64_t offset, uint64_t limit, const std::string& expected,
              const char* what) const {
    limit = std::min<uint64_t>(limit, size_);
    if (offset >= limit) throw Malformed{std::string(what) + " lies beyond its table"};
    // The extra turn at expected.size() looks for the zero. With "abc" expected, "abcd" is turned
    // down at i = 3, where 'd' stands in its place.
    for (size_t i = 0; i <= expected.size(); ++i) {
      // A name cut off by the limit is simply no match here, whereas CString raises an error for
      // it.
      if (offset + i >= limit) return false;
      const uint8_t c = At(offset + i);
      if (c != (i < expected.size() ? uint8_t(expected[i]) : 0)) return false;
    }
    return true;
  }
  std::vector<uint8_t> Copy(uint64_t offset, uint64_t count, const char* what) const {
    // Checked before the vector is made, so a wild count taken from the file cannot ask for more
    // memory than the file's own size.
    Need(offset, count, what);
    std::vector<uint8_t> out(count);
    // Goes straight to the source, so a large copy does not push pages out of the cache. An empty
    // range is skipped because data() of an empty vector may be null.
    if (count > 0) source_.Read(offset, out.data(), count);
    return out;
  }
  // Counts `length` bytes of names kept; raises Malformed once the names kept add up to more
  // than the file could hold without repeating itself.
  void ChargeName(uint64_t length, const char* what) const {
    // One total for the life of this object: export, import and resource names all draw on it. A
    // file of 10,000 bytes allows 10,000 + 65,536 = 75,536 bytes of names.
    names_kept_ += length;
    if (names_kept_ > size_ + kNameAllowance) {
      throw Malformed{"has tables that name the same text over and over (more name text than " +
                      std::string("the file holds, at ") + what + ")"};
    }
  }

 private:
  // Room for the small overlaps real files have (string tables sharing tails, a resource's type
  // name repeated in each of its leaves).
  static constexpr uint64_t kNameAllowance = 64 * 1024;
  static constexpr uint64_t kPageSize = 4096;
  static constexpr size_t kPages = 64;

  // Returns one byte through the page cache. The offset must be below size(), which callers check
  // beforehand. In a file of 6000 bytes, offset 5000 is byte 904 of page 1, and that page is read
  // with only the 1904 bytes that remain.
  uint8_t At(uint64_t offset) const {
    const uint64_t page = offset / kPageSize;
    // Each page has one possible slot, so pages 1 and 65 displace each other, while reading onward
    // through up to 64 neighbouring pages displaces nothing.
    Page& slot = pages_[page % kPages];
    // A fresh slot has index 0, which is also a real page number, so the missing buffer is what
    // marks it as empty.
    if (!slot.bytes || slot.index != page) {
      if (!slot.bytes) slot.bytes = std::make_unique<uint8_t[]>(kPageSize);
      slot.index = page;
      source_.Read(page * kPageSize, slot.bytes.get(),
                   size_t(std::min<uint64_t>(kPageSize, size_ - page * kPageSize)));
    }
    return slot.bytes[offset % kPageSize];
  }

  struct Page {
    uint64_t index = 0;
    std::unique_ptr<uint8_t[]> bytes;
  };

  const Source& source_;
  uint64_t size_;
  // Changed by const reads, so one Bytes must not be used by several threads at once without a
  // lock.
  mutable std::array<Page, kPages> pages_;
  mutable uint64_t names_kept_ = 0;
};

// One UTF-16 code unit, or a surrogate pair already combined, as UTF-8. A lone surrogate is
// written as its three bytes, which JSON output then shows byte by byte.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // For example 0x20AC becomes E2 82 AC: its top 4 bits, then two groups of 6.
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// ---------------------------------------------------------------------------------------------
// PE32+

struct PeSection {
  uint32_t virtual_address;
  uint32_t virtual_size;
  uint32_t raw_size;
  uint32_t raw_offset;
};

// Serves for a single Read, since the section list and the count of resource entries build up in
// its members. The sections must be read before any directory, because Locate needs them to turn
// addresses into file offsets.
class PeReader {
 public:
  explicit PeReader(const Bytes& bytes) : b_(bytes) {}

  void Read(ModuleFile& module) {
    const uint32_t pe_offset = b_.U32(0x3C, "the PE header pointer");
    // The characters 'P', 'E' and two zeros, read as a little-endian number.
    if (b_.U32(pe_offset, "the PE signature") != 0x00004550) {
      throw Malformed{"has an MZ header but no PE signature"};
    }
    // Held in 64 bits so that a header pointer close to 4 GiB runs into the bounds check rather
    // than wrapping to the start of the file.
    const uint64_t coff = uint64_t(pe_offset) + 4;
    module.machine = b_.U16(coff, "the COFF header");
    const uint16_t section_count = b_.U16(coff + 2, "the COFF header");
    const uint16_t optional_size = b_.U16(coff + 16, "the COFF header");
    const uint64_t optional = coff + 20;
    const uint16_t magic = b_.U16(optional, "the optional header");
    if (magic != 0x20B) {
      throw Malformed{magic == 0x10B ? "is a 32-bit PE file (PE32), not a 64-bit module"
                                     : "has an unknown optional header magic"};
    }
    // The fixed PE32+ fields take 112 bytes, the last of them the directory count at 108; the
    // directories follow, 8 bytes each.
    if (optional_size < 112) throw Malformed{"has an optional header too short for PE32+"};
    b_.Need(optional, optional_size, "the optional header");
    const uint32_t directory_count = b_.U32(optional + 108, "the optional header");
    auto directory = [&](uint32_t index) -> std::pair<uint32_t, uint32_t> {
      const uint64_t at = optional + 112 + uint64_t(index) * 8;
      // The claimed count and the header's size each set a limit, and a directory beyond either
      // counts as absent. With a header of 120 bytes, index 0 ends at 112 + 8 = 120 and fits,
      // while index 1 would end at 128 and gives {0, 0}.
      if (index >= directory_count || at + 8 > optional + optional_size) return {0, 0};
      return {b_.U32(at, "a data directory"), b_.U32(at + 4, "a data directory")};
    };

    // The Windows loader takes no more; the bound also keeps each address lookup short.
    constexpr uint16_t kMaxSections = 96;
    if (section_count > kMaxSections) {
      throw Malformed{"has " + std::to_string(section_count) + " sections; the Windows loader " +
                      "takes at most " + std::to_string(kMaxSections)};
    }
    const uint64_t table = optional + optional_size;
    b_.Need(table, uint64_t(section_count) * 40, "the section table");
    for (uint16_t i = 0; i < section_count; ++i) {
      const uint64_t at = table + uint64_t(i) * 40;
      // In the order of PeSection, not of the file: the address at 12 comes before the virtual
      // size at 8.
      sections_.push_back({b_.U32(at + 12, "a section header"), b_.U32(at + 8, "a section header"),
                           b_.U32(at + 16, "a section header"),
                           b_.U32(at + 20, "a section header")});
    }

    // Directories 0, 1 and 2 are the exports, imports and resources. Their sizes are only tested
    // for zero; the readers take their bounds from the section or the file instead.
    if (auto [rva, size] = directory(0); rva != 0 && size != 0) ReadExports(rva, module);
    if (auto [rva, size] = directory(1); rva != 0 && size != 0) ReadImports(rva, module);
    if (auto [rva, size] = directory(2); rva != 0 && size != 0) ReadResources(rva, module);

    // Works on resources whose data ReadResourceDirectory has already located and measured. The
    // first match in tree order is kept, and finding none is no error until RequirePropertyList is
    // called.
    for (const Resource& r : module.resources) {
      if (r.type.is_string && r.type.text == kPropertyListResourceType && !r.name.is_string &&
          r.name.id == kPropertyListResourceId && r.language == kPropertyListResourceLanguage) {
        // Tested before the copy, so that an oversized resource is refused without allocating its
        // bytes.
        if (r.size > kMaxPropertyListSize) {
          throw Malformed{"has a property list resource of " + std::to_string(r.size) +
                          " bytes; an effect's takes at most " +
                          std::to_string(kMaxPropertyListSize)};
        }
        module.property_list = b_.Copy(r.file_offset, r.size, "the property list resource");
        module.property_list_offset = r.file_offset;
        break;
      }
    }
  }

 private:
  // File offset of a relative virtual address, and how many bytes of the section's raw data
  // follow it.
  std::pair<uint64_t, uint64_t> Locate(uint32_t rva, const char* what) const {
    for (const PeSection& s : sections_) {
      // The larger size decides which section owns the address, and raw_size whether the file has
      // bytes for it. Take a section at 0x1000 with virtual size 0x3000 and 0x200 raw bytes at
      // file offset 0x400: address 0x1010 gives offset 0x410 with 0x1F0 bytes left, while 0x1500
      // belongs to the section but is refused.
      const uint64_t span = std::max(s.virtual_size, s.raw_size);
      if (rva >= s.virtual_address && rva - uint64_t(s.virtual_address) < span) {
        const uint64_t delta = rva - uint64_t(s.virtual_address);
        if (delta >= s.raw_size) break;
        const uint64_t offset = uint64_t(s.raw_offset) + delta;
        b_.Need(offset, 1, what);
        // The header may claim more raw data than the file holds, so the count also stops at the
        // end of the file.
        return {offset, std::min<uint64_t>(s.raw_size - delta, b_.size() - offset)};
      }
    }
    throw Malformed{std::string(what) + " points outside every section"};
  }
  uint64_t Offset(uint32_t rva, const char* what) const { return Locate(rva, what).first; }
  std::string NameAt(uint32_t rva, const char* what) const {
    const auto [offset, available] = Locate(rva, what);
    // The terminating zero must come before the section's bytes end, so a name cannot run on into
    // whatever follows in the file.
    return b_.CString(offset, offset + available, what);
  }

  void ReadExports(uint32_t rva, ModuleFile& module) {
    const uint64_t dir = Offset(rva, "the export directory");
    b_.Need(dir, 40, "the export directory");
    // Lists exports by name; a function exported by ordinal alone has no entry in this table and
    // is not recorded.
    const uint32_t name_count = b_.U32(dir + 24, "the export directory");
    const uint32_t names_rva = b_.U32(dir + 32, "the export directory");
    // Must come before the lookup: a directory without names may hold a table address of 0, which
    // Locate would normally refuse.
    if (name_count == 0) return;
    const auto [names, available] = Locate(names_rva, "the export name table");
    // Widened because the product can wrap in 32 bits: 0x40000000 names * 4 would come out as 0
    // and pass.
    if (uint64_t(name_count) * 4 > available) {
      throw Malformed{"has an export name table that runs past its section"};
    }
    for (uint32_t i = 0; i < name_count; ++i) {
      module.exports.push_back(NameAt(b_.U32(names + uint64_t(i) * 4, "an export name"),
                                      "an export name"));
    }
  }

  void ReadImports(uint32_t rva, ModuleFile& module) {
    const auto [table, available] = Locate(rva, "the import directory");
    // The table has no count; an entry whose five 32-bit fields are all zero ends it. The bound is
    // therefore tested before each entry, the terminating one included.
    for (uint64_t at = table;; at += 20) {
      if (at + 20 > table + available) {
        throw Malformed{"has an import directory without its terminating entry"};
      }
      bool empty = true;
      for (int i = 0; i < 20; i += 4) empty = empty && b_.U32(at + i, "an import entry") == 0;
      if (empty) return;
      // Keeps only the DLL's name, one per entry; the functions imported from it are not read.
      module.imports.push_back(NameAt(b_.U32(at + 12, "an import entry"), "an import DLL name"));
    }
  }

  // The resource tree: type, name and language directories, each entry naming its child by an
  // offset from the tree's start.
  void ReadResources(uint32_t rva, ModuleFile& module) {
    const auto [root, available] = Locate(rva, "the resource directory");
    resource_root_ = root;
    resource_end_ = root + available;
    // Each entry takes 8 bytes; a tree that visits more than the section holds shares its
    // directories, and a bound on the entries visited keeps it from multiplying without end.
    max_entries_ = std::min<uint64_t>(kMaxResourceEntries, available / 8);
    // One Resource carries the path down the recursion: the upper levels write its type and name,
    // and each data entry appends a copy of it.
    Resource leaf;
    ReadResourceDirectory(0, 0, leaf, module);
  }

  void NeedResource(uint64_t relative, uint64_t count, const char* what) const {
    // The same subtraction as in Bytes::Has, measured from the tree's root. As resource_end_ never
    // passes the end of the file, a range accepted here can also be read.
    if (relative > resource_end_ - resource_root_ ||
        count > resource_end_ - resource_root_ - relative) {
      throw Malformed{std::string(what) + " lies outside the resource section"};
    }
  }

  ResourceName ReadResourceName(uint32_t field) const {
    ResourceName name;
    // The top bit tells the two forms apart: clear, the field is a numeric id; set, the other 31
    // bits are the offset of a string from the tree's root.
    if ((field & 0x80000000u) == 0) {
      name.id = field;
      return name;
    }
    name.is_string = true;
    const uint64_t relative = field & 0x7FFFFFFFu;
    NeedResource(relative, 2, "a resource name");
    // The string starts with its length in 16-bit units, not bytes, and has no terminating zero,
    // hence the doubling below.
    const uint16_t length = b_.U16(resource_root_ + relative, "a resource name");
    NeedResource(relative + 2, uint64_t(length) * 2, "a resource name");
    // Charged before decoding, so a long name that many entries share is refused before the work
    // is repeated too often.
    b_.ChargeName(uint64_t(length) * 2, "a resource name");
    const uint64_t text = resource_root_ + relative + 2;
    for (uint16_t i = 0; i < length; ++i) {
      uint32_t unit = b_.U16(text + uint64_t(i) * 2, "a resource name");
      if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < length) {
        const uint32_t low = b_.U16(text + uint64_t(i + 1) * 2, "a resource name");
        if (low >= 0xDC00 && low < 0xE000) {
          // Each half gives 10 bits: D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          // The extra step of i passes over the low half, which would otherwise be written a
          // second time by itself.
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          ++i;
        }
      }
      AppendUtf8(name.text, unit);
    }
    return name;
  }

  // Reads one directory and, at depths 0 and 1, the directories below it. Depth 2 accepts only
  // data entries, so the recursion is at most three calls deep even when a directory points back
  // at itself.
  void ReadResourceDirectory(uint64_t relative, int depth, Resource& leaf, ModuleFile& module) {
    NeedResource(relative, 16, "a resource directory");
    const uint64_t at = resource_root_ + relative;
    // Entries with string names and entries with ids are counted separately but stored one after
    // the other, so one loop covers both. The sum may exceed 16 bits.
    const uint32_t count = uint32_t(b_.U16(at + 12, "a resource directory")) +
                           b_.U16(at + 14, "a resource directory");
    NeedResource(relative + 16, uint64_t(count) * 8, "a resource directory's entries");
    for (uint32_t i = 0; i < count; ++i) {
      // The count runs over the whole tree, not one directory, so a directory reached by several
      // parents is counted again on each visit.
      if (++entries_visited_ > max_entries_) {
        throw Malformed{"has a resource tree of more than " + std::to_string(max_entries_) +
                        " entries (its directories are shared or it runs past its section)"};
      }
      const uint64_t entry = at + 16 + uint64_t(i) * 8;
      const uint32_t name_field = b_.U32(entry, "a resource entry");
      const uint32_t child = b_.U32(entry + 4, "a resource entry");
      const bool is_directory = (child & 0x80000000u) != 0;
      const uint64_t child_relative = child & 0x7FFFFFFFu;
      // Set before descending, so the leaves below find the type and name of their own branch. The
      // language is kept as the plain number in the field.
      if (depth == 0) leaf.type = ReadResourceName(name_field);
      if (depth == 1) leaf.name = ReadResourceName(name_field);
      if (depth == 2) leaf.language = name_field;
      if (depth < 2) {
        if (!is_directory) throw Malformed{"has a resource tree with a data entry too high up"};
        ReadResourceDirectory(child_relative, depth + 1, leaf, module);
        continue;
      }
      if (is_directory) throw Malformed{"has a resource tree deeper than three levels"};
      NeedResource(child_relative, 16, "a resource data entry");
      const uint64_t data = resource_root_ + child_relative;
      leaf.size = b_.U32(data + 4, "a resource data entry");
      leaf.code_page = b_.U32(data + 8, "a resource data entry");
      // Unlike the child offsets, which count from the tree's root, the data's place is a relative
      // virtual address, so it goes through Locate and may lie in another section.
      const auto [offset, available] = Locate(b_.U32(data, "a resource data entry"),
                                              "a resource's data");
      if (leaf.size > available) throw Malformed{"has a resource that runs past its section"};
      leaf.file_offset = offset;
      // The copy appended next repeats both texts, so they are charged for each leaf in addition
      // to the charge made when they were read.
      b_.ChargeName(leaf.type.text.size() + leaf.name.text.size(), "a resource's type and name");
      module.resources.push_back(leaf);
    }
  }

  static constexpr uint64_t kMaxResourceEntries = 65536;
  uint64_t max_entries_ = 0;
  uint64_t entries_visited_ = 0;
  const Bytes& b_;
  std::vector<PeSection> sections_;
  uint64_t resource_root_ = 0;
  uint64_t resource_end_ = 0;
};

// ---------------------------------------------------------------------------------------------
// ELF64, little-endian

struct ElfSection {
  uint32_t name;
  uint32_t type;
  uint64_t offset;
  uint64_t size;
  uint32_t link;
  uint64_t entry_size;
};

// A section of this type takes up memory but has no bytes in the file, so its offset and size must
// not be used to read.
constexpr uint32_t kShtNobits = 8;
constexpr uint32_t kShtDynsym = 11;

constexpr uint32_t kPtLoad = 1;
constexpr uint32_t kPtDynamic = 2;
constexpr uint32_t kPtGnuRelro = 0x6474E552;

struct ElfSegment {
  uint32_t type;
  uint64_t offset, address, file_size, memory_size;
};

// The system loader reserves the span from the first loadable segment's start to the last one's
// end, then maps each segment's file bytes at its address over that reservation, and later makes
// the read-only-after-relocation range read-only. It trusts the program headers: a segment with
// more file bytes than memory bytes, or out of address order, is mapped over whatever lies past
// the reservation (another library, or the loader itself), and a stray read-only range can cover
// the same. What comes of that depends on the address layout: it can pass a trial load and still
// wreck this process. So a module whose segments do not fit its own span is refused before it is
// loaded.
void CheckElfSegments(const Bytes& b) {
  const uint64_t table = b.U64(0x20, "the ELF header");
  const uint16_t entry_size = b.U16(0x36, "the ELF header");
  const uint16_t count = b.U16(0x38, "the ELF header");
  if (count == 0) throw Malformed{"has no program headers"};
  if (entry_size != 56) throw Malformed{"has program headers of an unknown size"};
  b.Need(table, uint64_t(count) * entry_size, "the program header table");
  // Dynamic and read-only ranges are set aside because their headers may come before the last
  // loadable one, when the span is not yet known.
  std::vector<ElfSegment> loads, inside;  // inside: must lie within the loads' span
  for (uint16_t i = 0; i < count; ++i) {
    const uint64_t at = table + uint64_t(i) * entry_size;
    const ElfSegment s{b.U32(at, "a program header"), b.U64(at + 8, "a program header"),
                       b.U64(at + 16, "a program header"), b.U64(at + 32, "a program header"),
                       b.U64(at + 40, "a program header")};
    const std::string which = "program header " + std::to_string(i);
    if (s.type == kPtLoad) {
      if (s.file_size > s.memory_size) {
        throw Malformed{which + " loads more bytes from the file than it reserves in memory"};
      }
      // Unsigned addition wraps, so a sum below its first term means overflow. This has to precede
      // the overlap test and the span, which add the same two numbers without checking.
      if (s.address + s.memory_size < s.address) {
        throw Malformed{which + " reaches past the end of the address space"};
      }
      b.Need(s.offset, s.file_size, ("the segment of " + which).c_str());
      // Comparing with the last segment is enough, since the ones before it are already in order.
      // Touching is allowed: after a segment from 0x1000 to 0x1500, the next may start at 0x1500
      // but not at 0x14FF.
      if (!loads.empty() && s.address < loads.back().address + loads.back().memory_size) {
        throw Malformed{which + " is out of address order or overlaps the segment before it"};
      }
      loads.push_back(s);
    } else if (s.type == kPtDynamic || s.type == kPtGnuRelro) {
      inside.push_back(s);
    }
  }
  if (loads.empty()) throw Malformed{"has no loadable segment"};
  const uint64_t span_begin = loads.front().address;
  const uint64_t span_end = loads.back().address + loads.back().memory_size;
  for (const ElfSegment& s : inside) {
    // The address is compared with the end first, so the subtraction cannot go below zero. In a
    // span from 0x1000 to 0x3000, a range at 0x2F00 may be 0x100 bytes long but not 0x101.
    if (s.address < span_begin || s.address > span_end || s.memory_size > span_end - s.address) {
      throw Malformed{std::string(s.type == kPtDynamic ? "its dynamic section"
                                                       : "its read-only-after-relocation range") +
                      " lies outside its loadable segments"};
    }
  }
}

void ReadElf(const Bytes& b, ModuleFile& module) {
  if (b.U8(4, "the ELF header") != 2) throw Malformed{"is a 32-bit ELF file, not a 64-bit module"};
  if (b.U8(5, "the ELF header") != 1) throw Malformed{"is a big-endian ELF file"};
  module.machine = b.U16(18, "the ELF header");
  const uint64_t table = b.U64(0x28, "the ELF header");
  const uint16_t entry_size = b.U16(0x3A, "the ELF header");
  const uint16_t count = b.U16(0x3C, "the ELF header");
  const uint16_t names_index = b.U16(0x3E, "the ELF header");
  if (count == 0) throw Malformed{"has no section headers"};
  // Larger entries are accepted: the loop steps by entry_size and reads only fields within the
  // first 64 bytes.
  if (entry_size < 64) throw Malformed{"has section headers of an unknown size"};
  b.Need(table, uint64_t(count) * entry_size, "the section header table");

  std::vector<ElfSection> sections;
  for (uint16_t i = 0; i < count; ++i) {
    const uint64_t at = table + uint64_t(i) * entry_size;
    sections.push_back({b.U32(at, "a section header"), b.U32(at + 4, "a section header"),
                        b.U64(at + 24, "a section header"), b.U64(at + 32, "a section header"),
                        b.U32(at + 40, "a section header"), b.U64(at + 56, "a section header")});
  }
  // Gives a section's first byte and the one past its last as file offsets. Need runs before the
  // addition, so the end cannot wrap.
  auto contents = [&](const ElfSection& s, const char* what) {
    if (s.type == kShtNobits) throw Malformed{std::string(what) + " has no bytes in the file"};
    b.Need(s.offset, s.size, what);
    return std::pair<uint64_t, uint64_t>(s.offset, s.offset + s.size);
  };
  if (names_index >= count) throw Malformed{"has no section name table"};
  const auto [names_begin, names_end] = contents(sections[names_index], "the section name table");

  bool symbols_read = false;
  for (const ElfSection& s : sections) {
    const bool is_property_list =
        b.NameIs(names_begin + s.name, names_end, kPropertyListSection, "a section name");
    // The first section with this name wins; later ones are passed over without being measured or
    // copied.
    if (is_property_list && !module.property_list) {
      const auto [begin, end] = contents(s, "the .pipl section");
      if (end - begin > kMaxPropertyListSize) {
        throw Malformed{"has a .pipl section of " + std::to_string(end - begin) +
                        " bytes; an effect's property list takes at most " +
                        std::to_string(kMaxPropertyListSize)};
      }
      module.property_list = b.Copy(begin, end - begin, "the .pipl section");
      module.property_list_offset = begin;
    }
    if (s.type == kShtDynsym) {
      // An object file has at most one; a second would only repeat the exports.
      if (symbols_read) throw Malformed{"has more than one dynamic symbol table"};
      symbols_read = true;
      if (s.entry_size != 24) throw Malformed{"has dynamic symbols of an unknown size"};
      // The link field is the index of the string table that holds the symbols' names, and it is
      // used as an index below.
      if (s.link >= count) throw Malformed{"has dynamic symbols without a string table"};
      const auto [begin, end] = contents(s, "the dynamic symbol table");
      const auto [strings_begin, strings_end] =
          contents(sections[s.link], "the dynamic string table");
      // Bytes left at the end that do not make up a whole 24-byte symbol are ignored.
      for (uint64_t at = begin; at + 24 <= end; at += 24) {
        const uint8_t info = b.U8(at + 4, "a dynamic symbol");
        const uint16_t section_index = b.U16(at + 6, "a dynamic symbol");
        const int binding = info >> 4;
        constexpr int kGlobal = 1, kWeak = 2;
        // Section index 0 marks a symbol the module needs from elsewhere, not one it provides. The
        // binding is the upper half of the info byte: 0x12 gives 1, global, and is kept, while
        // local symbols are skipped.
        if (section_index == 0 || (binding != kGlobal && binding != kWeak)) continue;
        module.exports.push_back(b.CString(strings_begin + b.U32(at, "a dynamic symbol"),
                                           strings_end, "a dynamic symbol name"));
      }
    }
  }
  // The section headers read above play no part in loading, so the program headers are checked
  // separately before the module is accepted.
  CheckElfSegments(b);
}

}  // namespace

const char* ModuleFormatName(ModuleFormat format) {
  return format == ModuleFormat::kPe64 ? "PE32+" : "ELF64";
}

std::string MachineName(ModuleFormat format, uint16_t machine) {
  struct Known {
    uint16_t pe, elf;
    const char* name;
  };
  static constexpr Known kKnown[] = {{0x8664, 62, "x86-64"},
                                     {0xAA64, 183, "AArch64"},
                                     {0x014C, 3, "x86 (32-bit)"},
                                     {0x01C4, 40, "ARM (32-bit)"},
                                     {0x5064, 243, "RISC-V"},
                                     {0, 21, "PowerPC64"},
                                     {0, 22, "IBM Z"}};
  for (const Known& k : kKnown) {
    // A 0 in the table means that no PE code is listed for that machine. Without the test for 0, a
    // PE file with machine 0 would be called PowerPC64. The format picks the column: 62 is x86-64
    // in an ELF file but "machine 62" in a PE file.
    if (machine != 0 && machine == (format == ModuleFormat::kPe64 ? k.pe : k.elf)) return k.name;
  }
  return "machine " + std::to_string(machine);
}

std::string ResourceName::ToString() const { return is_string ? text : std::to_string(id); }

bool ModuleFile::Exports(const std::string& name) const {
  // An exact, case-sensitive match, searched from the start on each call.
  return std::find(exports.begin(), exports.end(), name) != exports.end();
}

// The reference points into this module and is good only as long as the module is. A property list
// that is present but empty is returned, not refused.
const std::vector<uint8_t>& ModuleFile::RequirePropertyList() const {
  if (!property_list) {
    throw InputError(path.string() + ": no property list (" +
                     (format == ModuleFormat::kPe64
                          ? std::string("no resource \"PIPL\" 16000 language 1033")
                          : std::string("no section .pipl")) +
                     ")");
  }
  return *property_list;
}

namespace {

ModuleFile Parse(const Source& source, const std::filesystem::path& path) {
  ModuleFile module;
  module.path = path;
  const Bytes b(source);
  try {
    // The length is tested before the bytes are read, so an empty or very short file is reported
    // as not being a module rather than as ending too early.
    if (b.Has(0, 2) && b.U8(0, "") == 'M' && b.U8(1, "") == 'Z') {
      module.format = ModuleFormat::kPe64;
      PeReader(b).Read(module);
    } else if (b.Has(0, 4) && b.U8(0, "") == 0x7F && b.U8(1, "") == 'E' && b.U8(2, "") == 'L' &&
               b.U8(3, "") == 'F') {
      module.format = ModuleFormat::kElf64;
      ReadElf(b, module);
    } else {
      throw Malformed{"not a module (neither a PE nor an ELF file)"};
    }
  } catch (const Malformed& m) {
    // Only here is the path put before the message, which is why the Malformed texts begin with
    // words such as "has" or "is".
    throw InputError(path.string() + ": " + m.what);
  }
  return module;
}

}  // namespace

ModuleFile ParseModuleFile(std::span<const uint8_t> bytes, const std::filesystem::path& path) {
  // The path is not opened; it serves as the module's path and in messages. The temporary source
  // lasts until Parse returns and the module holds its own copies, so the bytes need not outlive
  // the call.
  return Parse(MemorySource(bytes), path);
}

ModuleFile ReadModuleFile(const std::filesystem::path& path) {
  // The temporary FileSource closes the file when this statement ends, also when Parse throws, so
  // the returned module holds no open descriptor.
  return Parse(FileSource(path), path);
}

}  // namespace refhost
