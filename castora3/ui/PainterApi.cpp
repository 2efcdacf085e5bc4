// PainterApi: the whiteboard library bound at run time (see PainterApi.h).
#include "PainterApi.h"

#include <dlfcn.h>

#include "platform/Messages.h"

namespace castora3 {

namespace {

template <typename Fn>
void lookUp(void* module, const char* name, Fn& field)
{
    // dlsym gives null for a missing export, so the field stays null and the matching method does
    // nothing.
    field = reinterpret_cast<Fn>(dlsym(module, name));
}

}  // namespace

PainterApi& PainterApi::instance()
{
    // One instance per process, created on first use; C++ makes this initialisation thread-safe.
    static PainterApi api;
    return api;
}

// Unloads only if a binding is still present, without waiting for calls in progress.
PainterApi::~PainterApi()
{
    // At process exit the dialog has unbound already; a binding left over has
    // no callers any more, and this thread may no longer serve messages.
    if (exports_ && exports_->module)
        dlclose(exports_->module);
}

void PainterApi::resolveAll(Exports& e)
{
    // In the order of the record, as the library documents its exports.
    lookUp(e.module, "openPainter", e.openPainter);
    lookUp(e.module, "insertImage", e.insertImage);
    lookUp(e.module, "closePainter", e.closePainter);
    lookUp(e.module, "setInputText", e.setInputText);
    lookUp(e.module, "isPainterOpened", e.isPainterOpened);
    lookUp(e.module, "setOwner", e.setOwner);
    lookUp(e.module, "imageZoom", e.imageZoom);
    lookUp(e.module, "clearPainter", e.clearPainter);
    lookUp(e.module, "nextPage", e.nextPage);
    lookUp(e.module, "setRotateAngle", e.setRotateAngle);
    lookUp(e.module, "setPainterBackground", e.setPainterBackground);
}

bool PainterApi::bind(const std::string& libraryPath)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (published_)
            return true;
    }
    auto exports = std::make_unique<Exports>();
    // RTLD_NOW resolves the library's own references at load, so a missing dependency fails here;
    // RTLD_LOCAL keeps its symbols out of lookups made for libraries loaded later.
    exports->module = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    // On failure the unique_ptr frees the empty table and nothing is published.
    if (!exports->module)
        return false;
    resolveAll(*exports);
    // The table is resolved outside the lock and becomes visible to Call only once published_ is
    // set under it.
    std::lock_guard<std::mutex> guard(lock_);
    exports_ = std::move(exports);
    published_ = true;
    return true;
}

void PainterApi::unbind()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!exports_)
            return;
        // Clearing published_ first makes every new Call come back empty, so inFlight_ can only
        // fall from here on.
        published_ = false;
    }
    // A call in progress may be waiting for this thread in turn: keep serving.
    plat::waitServingMessages([this] {
        std::lock_guard<std::mutex> guard(lock_);
        return inFlight_ == 0;
    }, 1);
    // After the wait no call holds an export; the table is taken out under the lock and the
    // library is closed outside it.
    std::unique_ptr<Exports> gone;
    {
        std::lock_guard<std::mutex> guard(lock_);
        gone = std::move(exports_);
    }
    if (gone && gone->module)
        dlclose(gone->module);
}

bool PainterApi::isBound() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return published_;
}

int PainterApi::resolvedCount() const
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!published_)
        return 0;
    const Exports& e = *exports_;
    // Lists every export in record order; a library missing two of the eleven gives 9.
    const void* fields[] = {
        reinterpret_cast<const void*>(e.openPainter), reinterpret_cast<const void*>(e.insertImage),
        reinterpret_cast<const void*>(e.closePainter), reinterpret_cast<const void*>(e.setInputText),
        reinterpret_cast<const void*>(e.isPainterOpened), reinterpret_cast<const void*>(e.setOwner),
        reinterpret_cast<const void*>(e.imageZoom), reinterpret_cast<const void*>(e.clearPainter),
        reinterpret_cast<const void*>(e.nextPage), reinterpret_cast<const void*>(e.setRotateAngle),
        reinterpret_cast<const void*>(e.setPainterBackground)};
    int n = 0;
    for (const void* f : fields)
        n += f != nullptr;
    return n;
}

template <typename Fn>
PainterApi::Call<Fn>::Call(PainterApi& api, Fn Exports::*field) : api_(&api)
{
    std::lock_guard<std::mutex> guard(api.lock_);
    // When unbound or the export is missing, fn_ stays null and inFlight_ is left alone, so the
    // destructor's null test keeps the count paired.
    if (!api.published_ || !(api.exports_.get()->*field))
        return;
    fn_ = api.exports_.get()->*field;
    // The count stops unbind from unloading the library while this call runs; the export is called
    // after the lock is released.
    ++api.inFlight_;
}

template <typename Fn>
PainterApi::Call<Fn>::~Call()
{
    if (!fn_)
        return;
    std::lock_guard<std::mutex> guard(api_->lock_);
    --api_->inFlight_;
}

void PainterApi::openPainter()
{
    // Class template argument deduction takes Fn from the member pointer.
    Call call(*this, &Exports::openPainter);
    if (call.fn())
        call.fn()();
}

void PainterApi::insertImage(const std::wstring& path)
{
    Call call(*this, &Exports::insertImage);
    if (call.fn())
        call.fn()(path.c_str());
}

void PainterApi::closePainter()
{
    Call call(*this, &Exports::closePainter);
    if (call.fn())
        call.fn()();
}

void PainterApi::setInputText(const std::wstring& text)
{
    Call call(*this, &Exports::setInputText);
    if (call.fn())
        call.fn()(text.c_str());
}

bool PainterApi::isPainterOpened()
{
    Call call(*this, &Exports::isPainterOpened);
    // A missing export or an unbound library answers false; any nonzero return counts as open.
    return call.fn() && call.fn()() != 0;
}

void PainterApi::setOwner(std::uint64_t ownerWindow)
{
    Call call(*this, &Exports::setOwner);
    if (call.fn())
        call.fn()(ownerWindow);
}

void PainterApi::imageZoom(bool zoomIn)
{
    Call call(*this, &Exports::imageZoom);
    // The bool becomes the library's int 1 or 0; nextPage does the same.
    if (call.fn())
        call.fn()(zoomIn ? 1 : 0);
}

void PainterApi::clearPainter()
{
    Call call(*this, &Exports::clearPainter);
    if (call.fn())
        call.fn()();
}

void PainterApi::nextPage(bool next)
{
    Call call(*this, &Exports::nextPage);
    if (call.fn())
        call.fn()(next ? 1 : 0);
}

void PainterApi::setRotateAngle(float degrees)
{
    Call call(*this, &Exports::setRotateAngle);
    if (call.fn())
        call.fn()(degrees);
}

void PainterApi::setPainterBackground(std::uint32_t colorRef)
{
    Call call(*this, &Exports::setPainterBackground);
    if (call.fn())
        call.fn()(colorRef);
}

}  // namespace castora3
