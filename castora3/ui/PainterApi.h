// PainterApi: the whiteboard library bound at run time. The main dialog loads
// "<program folder>/libInkboard.so" once and resolves its exports by name;
// the dialog, the dispatcher and the settings pages drive the board through it.
// A missing library or export turns the matching calls into silent no-ops.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// The C signatures the library exports (extern "C", unmangled names). The owner
// is a plat::WindowId; colours are 0x00BBGGRR; texts are zero-terminated and stay
// owned by the caller.
extern "C" {
using PainterVoidFn = void (*)();
using PainterTextFn = void (*)(const wchar_t* text);
using PainterIntFn = void (*)(int value);
using PainterQueryFn = int (*)();
using PainterOwnerFn = void (*)(std::uint64_t ownerWindow);
using PainterAngleFn = void (*)(float degrees);
using PainterColorFn = void (*)(std::uint32_t colorRef);
}

namespace castora3 {

class PainterApi {
public:
    // The process's one binding, used by every caller on every thread.
    static PainterApi& instance();

    PainterApi() = default;
    ~PainterApi();
    PainterApi(const PainterApi&) = delete;
    PainterApi& operator=(const PainterApi&) = delete;

    // Loads the library by full path and resolves every export; the table is
    // published to other threads only once complete. False when the library
    // did not load (nothing is logged: the whiteboard is an optional part).
    // A second bind while bound does nothing and returns true.
    bool bind(const std::string& libraryPath);
    // Stops new calls, waits for the calls in progress to return (serving the
    // messages sent to this thread meanwhile), then unloads. Runs on the
    // user-interface thread, which owns the board's window.
    void unbind();
    bool isBound() const;
    // Number of exports found (tests, diagnostics).
    int resolvedCount() const;

    void openPainter();
    void insertImage(const std::wstring& path);
    void closePainter();
    void setInputText(const std::wstring& text);
    bool isPainterOpened();  // false when the export is missing
    void setOwner(std::uint64_t ownerWindow);
    void imageZoom(bool zoomIn);
    void clearPainter();
    void nextPage(bool next);
    void setRotateAngle(float degrees);
    void setPainterBackground(std::uint32_t colorRef);

private:
    struct Exports {
        PainterVoidFn openPainter = nullptr;
        PainterTextFn insertImage = nullptr;
        PainterVoidFn closePainter = nullptr;
        PainterTextFn setInputText = nullptr;
        PainterQueryFn isPainterOpened = nullptr;
        PainterOwnerFn setOwner = nullptr;
        PainterIntFn imageZoom = nullptr;
        PainterVoidFn clearPainter = nullptr;
        PainterIntFn nextPage = nullptr;
        PainterAngleFn setRotateAngle = nullptr;
        PainterColorFn setPainterBackground = nullptr;
        void* module = nullptr;
    };

    // Holds the library loaded for the length of one call; empty when the
    // binding is gone or the export is missing.
    template <typename Fn>
    class Call {
    public:
        Call(PainterApi& api, Fn Exports::*field);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;
        Fn fn() const { return fn_; }

    private:
        PainterApi* api_;
        Fn fn_ = nullptr;
    };

    static void resolveAll(Exports& exports);

    // lock_ guards exports_, published_ and inFlight_; no other lock is taken
    // while it is held, and no export is called with it held.
    mutable std::mutex lock_;
    std::unique_ptr<Exports> exports_;
    bool published_ = false;
    int inFlight_ = 0;
};

}  // namespace castora3
