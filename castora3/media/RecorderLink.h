// RecorderLink: joins the screen recorder to the rest of the program. The
// controlling phone's MsgMediaRecord starts, pauses, resumes and stops a
// recording (each answered with MsgMediaRecordState to every phone) or asks
// the PC to play the last one; MsgVoiceData carries the phone's voice; the
// dispatcher's clear ends a recording when the controlling phone leaves. A
// recording that a failed write ends is answered with state -1.
#pragma once

#include <functional>
#include <string>

#include "platform/Messages.h"

class ScreenRecorder;
namespace castora3 {
class ActHandler;
}

class RecorderLink {
public:
    // MsgMediaRecord's actions.
    enum Action { kStop = 0, kStart = 1, kPause = 2, kResume = 3, kPlayLast = 4 };

    struct Context {
        std::function<void(int state)> reply;  // MsgMediaRecordState to every phone
        std::function<std::string()> docDir;
        // Local time as "%d%02d%02d-%02d.%02d.%02d" (year, month, day, hour,
        // minute, second); unset: now.
        std::function<std::string()> stamp;
        std::function<plat::WindowId()> mainWindow;  // the player that replays the last recording
    };

    RecorderLink(ScreenRecorder& recorder, Context context);
    ~RecorderLink();
    RecorderLink(const RecorderLink&) = delete;
    RecorderLink& operator=(const RecorderLink&) = delete;

    // Registers the MsgMediaRecord and MsgVoiceData routes and the clear step.
    // This link must outlive the handler's use of them.
    void connect(castora3::ActHandler& handler);

    // One MsgMediaRecord; runs on the sending phone's receiving thread.
    void onRecord(int action, bool voice);

    // Start-up, once the peer server runs: the program's recorder (it lives as
    // long as the process) joins the running dispatcher.
    static void attach();
    // Shutdown, before the capture service goes: the recording ends and no
    // other starts.
    static void detach();

private:
    void startRecording(bool voice);
    void playLast();
    void reply(int state);

    ScreenRecorder& recorder_;
    Context context_;
};
