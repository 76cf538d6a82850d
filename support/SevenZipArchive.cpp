/*
 * Reads archives through a dynamically loaded 7-Zip library by calling its COM-style plug-in
 * interface directly. The library creates the archive objects. This side supplies
 * reference-counted callback objects: an input stream over the archive file, an open callback,
 * output streams for extracted files, and an extract callback that refuses passwords and stops on
 * a damaged item. SevenZipReader binds the library's entry points and creates one archive object
 * on first use for listing. For extraction it can split the items by solid block into parts, each
 * with its own archive object and thread. Failures recorded in callbacks are thrown as
 * SevenZipError after the library returns.
 */
#include "SevenZipArchive.h"

#include "DynamicLibrary.h"
#include "FileStream.h"
#include "Paths.h"
#include "SystemError.h"
#include "TargetFolder.h"
#include "Text.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace velmora::sevenzip {

// The library's plug-in interface, declared as the library publishes it: COM-style interfaces
// whose IUnknown carries no virtual destructor (the library says so through GetModuleProp).
using HRESULT = int32_t;
using PROPID = uint32_t;
using VARTYPE = uint16_t;
using BSTR = wchar_t*;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001);

enum : VARTYPE { VT_EMPTY = 0, VT_UI4 = 19, VT_UI8 = 21, VT_BOOL = 11, VT_BSTR = 8 };

// Mirrors the library's property value: a type tag, padding and one 8-byte payload whose meaning
// depends on vt. The static_assert guards that 16-byte layout.
struct PROPVARIANT {
  VARTYPE vt;
  uint16_t wReserved1, wReserved2, wReserved3;
  union {
    int16_t boolVal;
    uint32_t ulVal;
    uint64_t uhVal;
    BSTR bstrVal;
  };
};
static_assert(sizeof(PROPVARIANT) == 16);

constexpr ClassId IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// The library's interface identifiers share this pattern and differ only in the group and id
// bytes.
constexpr ClassId SevenZipIid(uint8_t group, uint8_t id) {
  return {0x23170F69, 0x40C1, 0x278A, {0x00, 0x00, 0x00, group, 0x00, id, 0x00, 0x00}};
}
constexpr ClassId IID_ISequentialInStream = SevenZipIid(0x03, 0x01);
constexpr ClassId IID_ISequentialOutStream = SevenZipIid(0x03, 0x02);
constexpr ClassId IID_IInStream = SevenZipIid(0x03, 0x03);
constexpr ClassId IID_IProgress = SevenZipIid(0x00, 0x05);
constexpr ClassId IID_IArchiveOpenCallback = SevenZipIid(0x06, 0x10);
constexpr ClassId IID_IArchiveExtractCallback = SevenZipIid(0x06, 0x20);
constexpr ClassId IID_IInArchive = SevenZipIid(0x06, 0x60);
constexpr ClassId IID_ICryptoGetTextPassword = SevenZipIid(0x05, 0x10);

// Identifiers are compared byte for byte, so they must match exactly.
bool operator==(const ClassId& a, const ClassId& b) { return std::memcmp(&a, &b, sizeof(ClassId)) == 0; }

enum : PROPID { kpidPath = 3, kpidIsDir = 6, kpidSize = 7, kpidAttrib = 9, kpidBlock = 27 };
constexpr uint32_t kUnixExtensionFlag = 0x8000;  // the high 16 bits then hold the Unix mode
constexpr uint64_t kMaxCheckStartPosition = 1 << 20;

// The library calls these methods by vtable slot, so each interface below must keep its methods in
// this declared order.
struct IUnknown {
  virtual HRESULT QueryInterface(const ClassId& iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
};

struct ISequentialInStream : IUnknown {
  virtual HRESULT Read(void* data, uint32_t size, uint32_t* processed) = 0;
};
struct IInStream : ISequentialInStream {
  virtual HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) = 0;
};
struct ISequentialOutStream : IUnknown {
  virtual HRESULT Write(const void* data, uint32_t size, uint32_t* processed) = 0;
};
struct IArchiveOpenCallback : IUnknown {
  virtual HRESULT SetTotal(const uint64_t* files, const uint64_t* bytes) = 0;
  virtual HRESULT SetCompleted(const uint64_t* files, const uint64_t* bytes) = 0;
};
struct IProgress : IUnknown {
  virtual HRESULT SetTotal(uint64_t total) = 0;
  virtual HRESULT SetCompleted(const uint64_t* completed) = 0;
};
struct IArchiveExtractCallback : IProgress {
  virtual HRESULT GetStream(uint32_t index, ISequentialOutStream** out, int32_t askMode) = 0;
  virtual HRESULT PrepareOperation(int32_t askMode) = 0;
  virtual HRESULT SetOperationResult(int32_t result) = 0;
};
struct ICryptoGetTextPassword : IUnknown {
  virtual HRESULT CryptoGetTextPassword(BSTR* password) = 0;
};
struct IInArchive : IUnknown {
  virtual HRESULT Open(IInStream* stream, const uint64_t* maxCheckStartPosition,
                       IArchiveOpenCallback* callback) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT GetNumberOfItems(uint32_t* count) = 0;
  virtual HRESULT GetProperty(uint32_t index, PROPID propId, PROPVARIANT* value) = 0;
  virtual HRESULT Extract(const uint32_t* indices, uint32_t count, int32_t testMode,
                          IArchiveExtractCallback* callback) = 0;
  // The remaining methods of the interface are never called.
};

}  // namespace velmora::sevenzip

namespace velmora {

namespace {

// The interfaces are implemented in the library, so they keep external linkage: the compiler must
// not assume that this file sees every class derived from them.
using namespace sevenzip;


// Reference counting shared by the objects we hand to the library.
template <class Interface>
class Unknown : public Interface {
public:
  // This new virtual comes after the inherited interface slots in the vtable, so it does not shift
  // the slots the library calls.
  virtual ~Unknown() = default;
  // Answers IUnknown and whatever Accepts admits, and hands out a new reference that the caller
  // must Release.
  HRESULT QueryInterface(const ClassId& iid, void** out) override {
    if (iid == IID_IUnknown || Accepts(iid)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++refs_; }
  // The object deletes itself when the last reference goes. refs_ starts at 1, so the creator's
  // pointer is the first reference, and ComPtr(new ...) adopts it without an AddRef.
  uint32_t Release() override {
    uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

protected:
  virtual bool Accepts(const ClassId& iid) const = 0;

private:
  std::atomic<uint32_t> refs_{1};
};

// Holds one reference and releases it.
template <class T>
class ComPtr {
public:
  ComPtr() = default;
  explicit ComPtr(T* p) : p_(p) {}
  ~ComPtr() { Reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  void Reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  // Releases any held reference and exposes the slot for a library call that writes a new, already
  // counted pointer into it.
  void** out() {
    Reset();
    return reinterpret_cast<void**>(&p_);
  }

private:
  T* p_ = nullptr;
};

// A read-only file as the library's input stream; others may read and write it meanwhile.
class FileInStream final : public Unknown<IInStream> {
public:
  explicit FileInStream(const std::string& path) : file_(path) {}
  // Reports short reads through processed and maps a negative read to E_FAIL; reading zero bytes
  // at the end of the file is still S_OK.
  HRESULT Read(void* data, uint32_t size, uint32_t* processed) override {
    if (processed) *processed = 0;
    int64_t n = file_.Read(data, size);
    if (n < 0) return E_FAIL;
    if (processed) *processed = static_cast<uint32_t>(n);
    return S_OK;
  }
  // A failed seek returns STG_E_INVALIDFUNCTION and leaves newPosition untouched.
  HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) override {
    int64_t pos = file_.Seek(offset, origin);
    if (pos < 0) return STG_E_INVALIDFUNCTION;
    if (newPosition) *newPosition = static_cast<uint64_t>(pos);
    return S_OK;
  }

protected:
  bool Accepts(const ClassId& iid) const override {
    return iid == IID_IInStream || iid == IID_ISequentialInStream;
  }

private:
  ReadOnlyFile file_;
};

class FileOutStream final : public Unknown<ISequentialOutStream> {
public:
  explicit FileOutStream(OutputFile file) : file_(std::move(file)) {}
  // Either the whole chunk is written and reported, or the call returns E_FAIL with zero
  // processed.
  HRESULT Write(const void* data, uint32_t size, uint32_t* processed) override {
    if (processed) *processed = 0;
    if (!file_.WriteAll(data, size)) return E_FAIL;
    if (processed) *processed = size;
    return S_OK;
  }

protected:
  bool Accepts(const ClassId& iid) const override { return iid == IID_ISequentialOutStream; }

private:
  OutputFile file_;
};

class OpenCallback final : public Unknown<IArchiveOpenCallback> {
public:
  // Progress during opening is ignored; S_OK lets the library continue.
  HRESULT SetTotal(const uint64_t*, const uint64_t*) override { return S_OK; }
  HRESULT SetCompleted(const uint64_t*, const uint64_t*) override { return S_OK; }

protected:
  bool Accepts(const ClassId& iid) const override { return iid == IID_IArchiveOpenCallback; }
};

// Asked for a password, the binding refuses: an encrypted package fails instead of asking anyone.
class PasswordRefusal final : public Unknown<ICryptoGetTextPassword> {
public:
  HRESULT CryptoGetTextPassword(BSTR* password) override {
    *password = nullptr;
    return E_ABORT;
  }

protected:
  bool Accepts(const ClassId& iid) const override { return iid == IID_ICryptoGetTextPassword; }
};

class SevenZipReader;

class ExtractCallback final : public Unknown<IArchiveExtractCallback> {
public:
  ExtractCallback(SevenZipReader& reader, IInArchive* archive) : reader_(reader), archive_(archive) {}
  // The password object is created fresh for each request, and its initial reference goes to the
  // library, so no AddRef follows.
  HRESULT QueryInterface(const ClassId& iid, void** out) override {
    if (iid == IID_ICryptoGetTextPassword) {
      *out = static_cast<ICryptoGetTextPassword*>(new PasswordRefusal);
      return S_OK;
    }
    return Unknown::QueryInterface(iid, out);
  }
  // Extraction progress is ignored.
  HRESULT SetTotal(uint64_t) override { return S_OK; }
  HRESULT SetCompleted(const uint64_t*) override { return S_OK; }
  HRESULT GetStream(uint32_t index, ISequentialOutStream** out, int32_t askMode) override;
  HRESULT PrepareOperation(int32_t) override { return S_OK; }
  // A damaged item stops the extraction: its file must not be installed as if it were whole.
  HRESULT SetOperationResult(int32_t result) override;

  std::string failure;  // why the extraction stopped, raised after the library returns

protected:
  bool Accepts(const ClassId& iid) const override {
    return iid == IID_IArchiveExtractCallback || iid == IID_IProgress;
  }

private:
  SevenZipReader& reader_;
  IInArchive* archive_;  // the object extracting, whose properties are read
  uint32_t item_ = 0;    // the item whose result comes next
};

// The library's item results (NExtract::NOperationResult), in 7-Zip's own words.
std::string OperationResultText(int32_t result) {
  // Indexed by the library's result number: result 3 gives "CRC Failed (result 3)", while a number
  // outside the table, such as 12 or -1, gives just "result 12".
  static const char* const kTexts[] = {"OK",
                                       "Unsupported Method",
                                       "Data Error",
                                       "CRC Failed",
                                       "Unavailable data",
                                       "Unexpected end of data",
                                       "There are some data after the end of the payload data",
                                       "Is not archive",
                                       "Headers Error",
                                       "Wrong password"};
  const std::string number = "result " + std::to_string(result);
  if (result < 0 || result >= static_cast<int32_t>(std::size(kTexts))) return number;
  return std::string(kTexts[result]) + " (" + number + ")";
}

std::string ResultText(HRESULT code) { return SystemErrorMessage(static_cast<uint32_t>(code)); }

// Turns any code other than S_OK into a SevenZipError carrying the system's message for that code.
void Check(HRESULT code) {
  if (code != S_OK) throw SevenZipError(ResultText(code));
}

std::string Format(const char* pattern, const std::string& value) {
  // The buffer holds the pattern plus the value, which is enough for one %s. For example, "Error
  // loading library %s" with a 10-character path needs 35 bytes.
  std::vector<char> buf(std::strlen(pattern) + value.size() + 1);
  std::snprintf(buf.data(), buf.size(), pattern, value.c_str());
  return buf.data();
}

class SevenZipReader final : public I7zInArchive {
public:
  // Loading throws for a library that cannot be loaded. A library that lacks CreateObject or
  // GetHandlerProperty, or whose module property 0 is a non-zero number, is unloaded by Fail
  // before the error is thrown.
  explicit SevenZipReader(const std::string& libraryPath) : path_(libraryPath) {
    library_ = DynamicLibrary::Load(libraryPath);
    if (!library_) throw SevenZipError(Format("Error loading library %s", libraryPath));
    createObject_ = library_.Bind<HRESULT(const ClassId*, const ClassId*, void**)>("CreateObject");
    if (!createObject_) Fail("%s is not a 7z library");
    getHandlerProperty_ = library_.Bind<HRESULT(PROPID, PROPVARIANT*)>("GetHandlerProperty");
    if (!getHandlerProperty_) Fail("%s is not a Format library");
    // Our objects carry no virtual destructor in their vtables; a library built to expect one
    // would call into the wrong slots.
    if (auto moduleProp = library_.Bind<HRESULT(PROPID, PROPVARIANT*)>("GetModuleProp")) {
      PROPVARIANT v{};
      if (moduleProp(0, &v) == S_OK && v.vt == VT_UI4 && v.ulVal != 0) Fail("%s is not a 7z library");
    }
    // SysFreeString is optional; without it, Clear does not free the path strings returned by the
    // library.
    sysFreeString_ = library_.Bind<void(BSTR)>("SysFreeString");
  }

  // Releases the archive object explicitly while the library that implements it is still loaded.
  ~SevenZipReader() override { archive_.Reset(); }

  // Must be called before the first Archive() call, which creates the object in this format;
  // CreateArchiveReader sets it right after construction.
  void SetFormat(const ClassId& id) { format_ = id; }

  // fileName_ is set only after a successful open, so PartsByBlock returns no parts until an
  // archive is open.
  void OpenArchiveFile(const std::string& fileName) override {
    Open(Archive(), fileName);
    fileName_ = fileName;
  }

  uint32_t ItemCount() override {
    uint32_t count = 0;
    Check(Archive()->GetNumberOfItems(&count));
    return count;
  }

  std::string ItemPathAt(uint32_t index) override { return ItemPath(Archive(), index); }
  bool ItemIsFolderAt(uint32_t index) override { return IsFolder(Archive(), index); }

  void ExtractAllToFolder(const std::string& folder) override {
    // target_ exists only during this call, which is how StreamFor tells extraction apart from
    // other uses.
    target_.emplace(folder);
    std::vector<std::vector<uint32_t>> parts = PartsByBlock();
    std::vector<std::string> failures(parts.size());
    std::vector<HRESULT> results(parts.size(), S_OK);
    if (parts.empty()) {
      failures.resize(1);
      // A null index list with the all-ones count asks the library for every item through the
      // shared archive object.
      results.assign(1, Extract(Archive(), nullptr, static_cast<uint32_t>(-1), failures[0]));
    } else {
      // Solid blocks decode independently: each part of them goes through an archive object of
      // its own, on a core of its own.
      std::vector<std::jthread> pool;
      for (size_t p = 0; p < parts.size(); ++p)
        pool.emplace_back([&, p] {
          try {
            ComPtr<IInArchive> own;
            // Each thread creates and opens its own archive object of the same format instead of
            // using archive_.
            Check(createObject_(&format_, &IID_IInArchive, own.out()));
            Open(own.get(), fileName_);
            results[p] = Extract(own.get(), parts[p].data(), static_cast<uint32_t>(parts[p].size()), failures[p]);
          } catch (const std::exception& e) {
            // Exceptions inside a thread, such as a failed open, become that part's failure
            // instead of escaping the thread.
            failures[p] = e.what();
          }
        });
    }
    target_.reset();
    // Failure texts, which name the item, are thrown before bare result codes; the first failing
    // part in order wins.
    for (const std::string& failure : failures)
      if (!failure.empty()) throw SevenZipError(failure);
    for (HRESULT rc : results) Check(rc);
  }

  // The stream for one item of `archive`, or nullptr for a folder or link item.
  ISequentialOutStream* StreamFor(IInArchive* archive, uint32_t index, std::string& failure) {
    // Returning nullptr with no failure makes the library skip writing. This happens outside an
    // extraction, for folders and, further down, for links.
    if (!target_ || IsFolder(archive, index)) return nullptr;
    std::string item = ItemPath(archive, index);
    // An empty result is treated as an item outside the target; the failure set here makes
    // GetStream abort the extraction.
    std::string relative = ContainedPath(item);
    if (relative.empty()) {
      failure = "The archive item \"" + item + "\" lies outside the target folder";
      return nullptr;
    }
    PROPVARIANT attrib = Property(archive, index, kpidAttrib);
    uint32_t mode = 0;
    // With the Unix flag set, the high half holds the mode: attribute 0x81A48000 gives mode
    // 0x81A4, octal 100644, a regular file. Otherwise mode stays 0.
    if (attrib.vt == VT_UI4 && (attrib.ulVal & kUnixExtensionFlag)) mode = attrib.ulVal >> 16;
    if ((mode & 0170000) == 0120000) return nullptr;  // a link item is never written
    try {
      // The new stream's initial reference passes to the library through GetStream's out
      // parameter. An error while creating the file becomes the item's failure.
      return new FileOutStream(target_->CreateFile(relative, mode));
    } catch (const std::exception& e) {
      failure = e.what();
      return nullptr;
    }
  }

  std::string ItemPathIn(IInArchive* archive, uint32_t index) { return ItemPath(archive, index); }

private:
  // Unloads the library before throwing, so a failed constructor leaves nothing loaded; path_
  // fills the %s.
  [[noreturn]] void Fail(const char* pattern) {
    library_.Unload();
    throw SevenZipError(Format(pattern, path_));
  }

  // Created on first use with format_, then reused for listing and for single-part extraction.
  IInArchive* Archive() {
    if (!archive_.get()) Check(createObject_(&format_, &IID_IInArchive, archive_.out()));
    return archive_.get();
  }

  static void Open(IInArchive* archive, const std::string& fileName) {
    ComPtr<IInStream> stream(new FileInStream(fileName));
    ComPtr<IArchiveOpenCallback> callback(new OpenCallback);
    // The local ComPtrs give up their creation references when Open returns, so by COM rules the
    // archive keeps its own reference to the stream.
    Check(archive->Open(stream.get(), &kMaxCheckStartPosition, callback.get()));
  }

  // testMode 0 asks for real extraction. The callback's failure text is copied out before the
  // ComPtr releases the callback.
  HRESULT Extract(IInArchive* archive, const uint32_t* indices, uint32_t count, std::string& failure) {
    ComPtr<ExtractCallback> callback(new ExtractCallback(*this, archive));
    HRESULT rc = archive->Extract(indices, count, 0, callback.get());
    failure = callback->failure;
    return rc;
  }

  // The items split by solid block into parts, the biggest blocks first, each part in index
  // order; items of no block go with the first part. One part where there is nothing to share.
  // Twice as many parts as cores (at most 16, each holding a dictionary): blocks come in unequal
  // sizes, and with more threads than cores the scheduler evens out what one part per core leaves
  // to the biggest (blocks of 64, 64, 64 and 8 MB on two cores: 104 MB on the longest core
  // instead of 128).
  std::vector<std::vector<uint32_t>> PartsByBlock() {
    // hardware_concurrency may report 0 or 1. In that case, as with an archive that is not open,
    // the loop below is skipped and no parts result.
    const unsigned cores = std::thread::hardware_concurrency();
    const uint32_t count = ItemCount();
    std::map<uint32_t, std::pair<uint64_t, std::vector<uint32_t>>> blocks;
    std::vector<uint32_t> loose;
    for (uint32_t i = 0; i < count && cores > 1 && !fileName_.empty(); ++i) {
      PROPVARIANT block = Property(Archive(), i, kpidBlock);
      if (block.vt != VT_UI4) {
        loose.push_back(i);
        continue;
      }
      PROPVARIANT size = Property(Archive(), i, kpidSize);
      // Each item adds its size to its block's total; a size not given as VT_UI8 counts as 0.
      auto& [bytes, items] = blocks[block.ulVal];
      bytes += size.vt == VT_UI8 ? size.uhVal : 0;
      items.push_back(i);
    }
    // With fewer than two blocks there is nothing to run side by side.
    if (blocks.size() < 2) return {};
    std::vector<std::pair<uint64_t, std::vector<uint32_t>>*> bySize;
    for (auto& [id, block] : blocks) bySize.push_back(&block);
    std::sort(bySize.begin(), bySize.end(), [](auto* a, auto* b) { return a->first > b->first; });
    // For example, 4 cores and 3 blocks give 3 parts, while 16 cores and 40 blocks give 16.
    std::vector<std::vector<uint32_t>> parts(std::min<size_t>({cores * 2u, 16u, blocks.size()}));
    std::vector<uint64_t> load(parts.size());
    // Loose items go into part 0 but add nothing to its load.
    parts[0] = std::move(loose);
    for (auto* block : bySize) {
      // Each block goes to the part with the least load. Blocks of 50, 30, 20 and 10 MB over three
      // parts go to parts 0, 1 and 2, then to part 2 again, for loads of 50, 30 and 30.
      const size_t lightest = std::min_element(load.begin(), load.end()) - load.begin();
      load[lightest] += block->first;
      parts[lightest].insert(parts[lightest].end(), block->second.begin(), block->second.end());
    }
    // Items within each part are sorted by index, the order in which they are passed to Extract.
    for (auto& part : parts) std::sort(part.begin(), part.end());
    return parts;
  }

  std::string ItemPath(IInArchive* archive, uint32_t index) {
    PROPVARIANT v = Property(archive, index, kpidPath);
    // A path that is not a string reads as empty; Clear frees the library's string once it has
    // been converted.
    std::string path = v.vt == VT_BSTR ? WideToUtf8(v.bstrVal) : std::string();
    Clear(v);
    return path;
  }

  bool IsFolder(IInArchive* archive, uint32_t index) {
    PROPVARIANT v = Property(archive, index, kpidIsDir);
    // Only a VT_BOOL true counts as a folder; a missing property means a file.
    return v.vt == VT_BOOL && v.boolVal != 0;
  }

  // Properties the library lacks read as empty; their result is not checked.
  static PROPVARIANT Property(IInArchive* archive, uint32_t index, PROPID id) {
    PROPVARIANT v{};
    // On failure v is reset to VT_EMPTY, so callers only need to test vt.
    if (archive->GetProperty(index, id, &v) != S_OK) v = PROPVARIANT{};
    return v;
  }

  // Frees a string value with the library's own SysFreeString, and only when that function was
  // bound.
  void Clear(PROPVARIANT& v) {
    if (v.vt == VT_BSTR && v.bstrVal && sysFreeString_) sysFreeString_(v.bstrVal);
    v = PROPVARIANT{};
  }

  std::string path_;
  DynamicLibrary library_;
  // Bound once in the constructor; CreateObject makes every archive object, the shared one and
  // each thread's own.
  HRESULT (*createObject_)(const ClassId*, const ClassId*, void**) = nullptr;
  HRESULT (*getHandlerProperty_)(PROPID, PROPVARIANT*) = nullptr;
  void (*sysFreeString_)(BSTR) = nullptr;
  ClassId format_{};
  ComPtr<IInArchive> archive_;
  std::string fileName_;  // the opened archive's, for the objects that extract beside it
  std::optional<TargetFolder> target_;  // while extracting
};

// item_ is recorded even for test or skip requests, so SetOperationResult can name the item.
// Because failure is only ever set, a failure from an earlier item also aborts every later item.
HRESULT ExtractCallback::GetStream(uint32_t index, ISequentialOutStream** out, int32_t askMode) {
  *out = nullptr;
  item_ = index;
  if (askMode != 0) return S_OK;  // only extraction writes
  *out = reader_.StreamFor(archive_, index, failure);
  return failure.empty() ? S_OK : E_ABORT;
}

// Any non-zero result names the item recorded by GetStream and aborts; Extract copies the text out
// after the library returns.
HRESULT ExtractCallback::SetOperationResult(int32_t result) {
  constexpr int32_t kOk = 0;
  if (result == kOk) return S_OK;
  failure = "The archive item \"" + reader_.ItemPathIn(archive_, item_) + "\" is damaged: " +
            OperationResultText(result);
  return E_ABORT;
}

}  // namespace

std::string SevenZipLibraryName() { return LibraryFileName("7z.dll"); }

// The installer lookup takes the library straight from folder, which must already end in a
// delimiter. Otherwise a Resource subfolder is preferred: folder "/opt/app" tries
// "/opt/app/Resource/" plus the library name, then "/opt/app/" plus it. A library that cannot be
// used throws SevenZipError during construction.
std::shared_ptr<I7zInArchive> CreateArchiveReader(const ClassId& formatId, const std::string& folder,
                                                  SevenZipLookup lookup) {
  std::string path;
  if (lookup == SevenZipLookup::Installer) {
    path = folder + SevenZipLibraryName();
  } else {
    std::string base = folder.empty() ? folder : IncludeTrailingPathDelimiter(folder);
    std::string inResource = base + "Resource/" + SevenZipLibraryName();
    path = FileExists(inResource) ? inResource : base + SevenZipLibraryName();
  }
  auto reader = std::make_shared<SevenZipReader>(path);
  reader->SetFormat(formatId);
  return reader;
}

}  // namespace velmora
