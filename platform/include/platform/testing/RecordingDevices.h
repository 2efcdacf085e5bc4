// Recording stand-ins for the input, clipboard, volume, cursor and screenshot
// devices, so the code that drives them is tested without a display or a
// sound server. Each keeps what it was asked, in order, behind one lock.
#pragma once

#include "platform/Clipboard.h"
#include "platform/Cursor.h"
#include "platform/CursorDisplay.h"
#include "platform/Input.h"
#include "platform/ScreenGrab.h"
#include "platform/Volume.h"

#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace plat::testing {

// Logs every injection in call order and moves its own cursor as a real pointer would, so a test
// can check both what was sent and where the pointer ended up. The screen size is fixed at
// construction and is also what primaryScreen reports.
class RecordingInjector : public InputInjector {
public:
    // One injection: a pointer event or a group of key events.
    using Injection = std::variant<MouseInput, std::vector<KeyInput>>;

    explicit RecordingInjector(ScreenSize screen = {1920, 1080}) : screen_(screen) {}

    bool sendMouse(const MouseInput& input) override {
        std::lock_guard<std::mutex> g(lock_);
        log_.emplace_back(input);
        // Only move events change the cursor. Absolute coordinates are turned into pixels by
        // absoluteToPixel against the screen's width and height; relative ones are added as given.
        if (input.flags & kMouseMove) {
            if (input.flags & kMouseAbsolute) {
                x_ = absoluteToPixel(input.dx, screen_.width);
                y_ = absoluteToPixel(input.dy, screen_.height);
            } else {
                x_ += input.dx;
                y_ += input.dy;
            }
        }
        // Always reports success, so the code under test never takes its failure path here.
        return true;
    }
    bool sendKeys(const std::vector<KeyInput>& keys) override {
        std::lock_guard<std::mutex> g(lock_);
        log_.emplace_back(keys);
        return true;
    }
    ScreenSize primaryScreen() override { return screen_; }
    bool cursorPos(int& x, int& y) override {
        std::lock_guard<std::mutex> g(lock_);
        x = x_;
        y = y_;
        return true;
    }

    // Places the cursor without logging anything, for example before a relative move or a
    // cursorPos check.
    void setCursor(int x, int y) {
        std::lock_guard<std::mutex> g(lock_);
        x_ = x;
        y_ = y;
    }
    // Returns a copy taken under the lock, so callers can iterate without holding it while other
    // threads keep injecting.
    std::vector<Injection> injections() const {
        std::lock_guard<std::mutex> g(lock_);
        return log_;
    }
    // Filters one snapshot from injections(), so mouse events and key events are never mixed
    // across two reads.
    std::vector<MouseInput> mouse() const {
        std::vector<MouseInput> out;
        for (const auto& i : injections())
            if (auto* m = std::get_if<MouseInput>(&i)) out.push_back(*m);
        return out;
    }
    // Every key event of every injection, flattened.
    std::vector<KeyInput> keys() const {
        std::vector<KeyInput> out;
        for (const auto& i : injections())
            if (auto* k = std::get_if<std::vector<KeyInput>>(&i)) out.insert(out.end(), k->begin(), k->end());
        return out;
    }
    // Clears the log only; the cursor position stays where the last move left it.
    void reset() {
        std::lock_guard<std::mutex> g(lock_);
        log_.clear();
    }

private:
    mutable std::mutex lock_;
    ScreenSize screen_;
    int x_ = 0, y_ = 0;
    std::vector<Injection> log_;
};

class RecordingClipboard : public Clipboard {
public:
    bool setText(const std::string& utf8) override {
        std::lock_guard<std::mutex> g(lock_);
        // While a test sets available to false, setText fails and records nothing.
        if (!available) return false;
        texts.push_back(utf8);
        return true;
    }
    bool available = true;
    std::vector<std::string> texts;

private:
    std::mutex lock_;
};

class RecordingVolume : public MasterVolume {
public:
    bool setLevel(int percent) override {
        std::lock_guard<std::mutex> g(lock_);
        // Every level is recorded, even one outside 0..100, but only levels in range report
        // success, matching the interface's refusal.
        asked.push_back(percent);
        return percent >= 0 && percent <= 100;
    }
    std::vector<int> asked;

private:
    std::mutex lock_;
};

class RecordingCursor : public SystemCursor {
public:
    bool setArrow(const CursorData& cursor) override {
        std::lock_guard<std::mutex> g(lock_);
        // Only the number of frames of each cursor is kept, not its pixels.
        installed.push_back(cursor.frames.size());
        return true;
    }
    void restore() override {
        std::lock_guard<std::mutex> g(lock_);
        ++restores;
    }
    std::vector<std::size_t> installed;  // frame count of each cursor set
    int restores = 0;

private:
    std::mutex lock_;
};

class RecordingScreenGrabber : public ScreenGrabber {
public:
    bool saveScreenJpeg(const std::string& path) override {
        std::lock_guard<std::mutex> g(lock_);
        paths.push_back(path);
        return true;
    }
    std::vector<std::string> paths;

private:
    std::mutex lock_;
};

// Counts like the real cursor display and keeps each step asked, in order
// (true for a show).
class RecordingCursorDisplay : public CursorDisplay {
public:
    int showCursor(bool show) override {
        std::lock_guard<std::mutex> g(lock_);
        steps_.push_back(show);
        // The count is not clamped and can go below zero. For example, hide, hide, show gives -1,
        // -2, -1, each returned to the caller.
        count_ += show ? 1 : -1;
        return count_;
    }
    int count() const override {
        std::lock_guard<std::mutex> g(lock_);
        return count_;
    }
    std::vector<bool> steps() const {
        std::lock_guard<std::mutex> g(lock_);
        return steps_;
    }

private:
    mutable std::mutex lock_;
    int count_ = 0;
    std::vector<bool> steps_;
};

}  // namespace plat::testing
