// Who may drive the PC: the one rule that decides whether a phone's message is
// carried out, by the sender's standing and the message's class.
#pragma once

#include <string_view>

namespace castora3 {

enum class Sender { Unidentified, Identified, Controlling };

enum class SenderVerdict { Allowed, NotIdentified, NotControlling };

// Unidentified phones are never obeyed. The controlling phone is obeyed in
// everything. Any other identified phone may watch the screen (MsgLive) and
// show its own live video (MsgLiveOpen); its MsgLiveData and MsgLiveClose
// count only while its video is the one shown (isLiveSource).
SenderVerdict checkSender(std::string_view className, Sender sender, bool isLiveSource);

}  // namespace castora3
