// Slides shown and rendered by one hidden LibreOffice Impress process, started
// once and reused: presentations are loaded hidden, the show is run and
// stepped through the office's scripting bridge, and slide images are the
// loaded document exported as PDF and rasterised by pdftoppm. Without the
// office (or its bridge module) nothing is shown and no image is written.
#pragma once

#include "OfficeSession.h"
#include "SlideRenderer.h"

#include <json/value.h>

#include <atomic>
#include <memory>
#include <string>

namespace siblings {

class LibreOfficeRenderer : public SlideRenderer {
public:
    // The installed office, the helper beside this program and a profile in
    // the state folder. Waits give up once stop (may be null) is set.
    explicit LibreOfficeRenderer(const std::atomic<bool>* stop = nullptr);
    LibreOfficeRenderer(OfficePrograms programs, const std::atomic<bool>* stop);
    // Ends the office and removes a work folder an interrupted render left.
    ~LibreOfficeRenderer() override;
    LibreOfficeRenderer(const LibreOfficeRenderer&) = delete;
    LibreOfficeRenderer& operator=(const LibreOfficeRenderer&) = delete;

    // The office, the interpreter and the helper are all there.
    bool available() const { return available_; }
    // Starts the office now, so that the first presentation opens quickly.
    void warmUp();

    bool open(const std::string& file) override;
    int slideCount() override;
    bool showRunning() override;
    bool startShow(int slide) override;
    bool gotoSlide(int slide) override;
    bool showEnded() override;
    int renderImages(const std::string& file, const std::string& dir, const std::string& md5) override;

    // The office's pipe while it runs (tests read the show back through it).
    std::string pipeName() const;

private:
    OfficeSession* session();  // the running session, started when needed
    bool ensureLoaded();
    bool ask(const Json::Value& request, Json::Value& answer, int timeoutMs);
    bool pollRunning();  // also notes a show that has ended
    void noteShowEnded();
    int rasterise(const std::string& pdf, const std::string& dir, const std::string& md5);

    OfficePrograms programs_;
    const std::atomic<bool>* stop_;
    bool available_ = false;
    std::unique_ptr<OfficeSession> session_;
    std::string file_;     // the presentation last opened successfully
    bool loaded_ = false;  // file_ is loaded in the running session
    int slides_ = 0;
    bool showActive_ = false;  // a show was started and its end not yet seen
    int unreportedEnds_ = 0;
    std::string workDir_;      // while rendering
};

}  // namespace siblings
