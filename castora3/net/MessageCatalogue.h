// The vocabulary of the peer protocol: every class name that crosses the
// connection, which way it travels, and the inner fields each side reads or
// writes. Senders and handlers take names from here so that they agree.
#pragma once

#include <array>
#include <string_view>

namespace msg {

// Plain character arrays: they convert to std::string and std::string_view alike.
#define CASTORA_MSG(name) inline constexpr char name[] = "com.vantorel.qv.msg." #name

CASTORA_MSG(MsgServerInfo);
CASTORA_MSG(MsgClientInfo);
CASTORA_MSG(MsgCapabilities);
CASTORA_MSG(MsgMouseEvent);
CASTORA_MSG(MsgMotionEvent);
CASTORA_MSG(MsgKeyEvent);
CASTORA_MSG(MsgKeyEventEx);
CASTORA_MSG(MsgInputText);
CASTORA_MSG(MsgVolume);
CASTORA_MSG(MsgScreenshot);
CASTORA_MSG(MsgRotateEvent);
CASTORA_MSG(MsgLive);
CASTORA_MSG(MsgLiveOpen);
CASTORA_MSG(MsgLiveData);
CASTORA_MSG(MsgLiveClose);
CASTORA_MSG(MsgOpenURL);
CASTORA_MSG(MsgMediaPlay);
CASTORA_MSG(MsgMediaPlayer);
CASTORA_MSG(MsgMediaPlayState);
CASTORA_MSG(MsgMediaPlayInfo);
CASTORA_MSG(MsgAudioPlayStart);
CASTORA_MSG(MsgAudioPlayData);
CASTORA_MSG(MsgAudioPlayStop);
CASTORA_MSG(MsgMediaRecord);
CASTORA_MSG(MsgMediaRecordState);
CASTORA_MSG(MsgVoiceData);
CASTORA_MSG(MsgFile);
CASTORA_MSG(MsgBrush);
CASTORA_MSG(MsgBrushState);
CASTORA_MSG(MsgSpot);
CASTORA_MSG(MsgSpotState);
CASTORA_MSG(MsgGlass);
CASTORA_MSG(MsgGlassState);
CASTORA_MSG(MsgPhotos);
CASTORA_MSG(MsgPCCamera);
CASTORA_MSG(MsgDrawingBoard);
CASTORA_MSG(MsgDrawingBoardState);
CASTORA_MSG(MsgEditText);
CASTORA_MSG(MsgPPT);
CASTORA_MSG(MsgConfigChanged);

#undef CASTORA_MSG

// The media player's input report, the one class without the package prefix.
inline constexpr char MouseEvent[] = "mouse-event";

// Which way a class travels. A class a phone sends to the PC is one the
// dispatcher may handle; anything else from a phone is an unknown message.
enum Direction : unsigned { ToPc = 1, ToPhone = 2, Both = ToPc | ToPhone };

struct CatalogueEntry {
    std::string_view className;
    Direction direction;
    // The inner fields with their JSON types, as "name:type" separated by
    // spaces; "?" marks a field the PC tests for presence. Both directions of
    // a class that travels both ways are listed, phone-to-PC first.
    std::string_view fields;
};

inline constexpr std::array<CatalogueEntry, 41> kCatalogue = {{
    {MsgServerInfo, ToPhone,
     "serverId:int64 name:string platform:string screenWidth:int screenHeight:int useable:bool "
     "versionCode:int versionName:string ftpUrl:string httpUrl:string maxClients:int"},
    {MsgClientInfo, ToPc, "mac:string uniqueId?:string admin?:bool ftpUrl?:string"},
    {MsgCapabilities, ToPhone, "clientFtpSupported:bool what:int dataLength:int"},
    {MsgMouseEvent, ToPc, "action:int absolute:bool dx:real dy:real"},
    {MsgMotionEvent, ToPc, "action:int absolute:bool dx:real dy:real"},
    {MsgKeyEvent, ToPc, "keyCode:int"},
    {MsgKeyEventEx, ToPc, "keyCode:int shift:bool ctrl:bool alt:bool"},
    {MsgInputText, ToPc, "text:string"},
    {MsgVolume, ToPc, "volume:int"},
    {MsgScreenshot, ToPc, ""},
    {MsgRotateEvent, ToPc, "degree:real"},
    {MsgLive, ToPc, "action:int"},
    {MsgLiveOpen, Both,
     "width:int height:int pixelFormat?:int codecId?:int | width:int height:int frameRate:int "
     "bitrate:int"},
    {MsgLiveData, Both, "flag?:int | keyFrame:bool"},
    {MsgLiveClose, Both, " | dataLength:int"},
    {MsgOpenURL, ToPc, "resType:int url:string"},
    {MsgMediaPlay, ToPc, "action:int position:int64"},
    {MsgMediaPlayer, Both,
     "action:int fileName:string fileSize:int64 | action:int bytes:int offset:int64 whence:int"},
    {MsgMediaPlayState, ToPhone, "state:int"},
    {MsgMediaPlayInfo, ToPhone, "position:int64 duration:int64 canSeek:bool canPause:bool"},
    {MouseEvent, ToPhone, "type:int event:int vk:int x:real y:real mouseDelta:int"},
    {MsgAudioPlayStart, ToPc, "channels:int sampleRate:int"},
    {MsgAudioPlayData, ToPc, ""},
    {MsgAudioPlayStop, ToPc, ""},
    {MsgMediaRecord, ToPc, "action:int enableClientVoice:bool"},
    {MsgMediaRecordState, ToPhone, "state:int dataLength:int"},
    {MsgVoiceData, ToPc, ""},
    {MsgFile, Both,
     "action:int fileId:int64 fileName:string fileSize:int64 md5?:string | (the request, action "
     "-1)"},
    {MsgBrush, ToPc, "action:int color:int pointRadius:real pointList:array size:int"},
    {MsgBrushState, ToPhone, "state:int"},
    {MsgSpot, ToPc, "action:int"},
    {MsgSpotState, ToPhone, "state:int"},
    {MsgGlass, ToPc, "action:int"},
    {MsgGlassState, ToPhone, "state:int"},
    {MsgPhotos, ToPc, "index:int urls:array"},
    {MsgPCCamera, ToPc, ""},
    {MsgDrawingBoard, ToPc, "action:int"},
    {MsgDrawingBoardState, ToPhone, "state:int"},
    {MsgEditText, Both, "content:string | content:string"},
    {MsgPPT, Both, "action:int slideIndex:int | action:int urls:array"},
    {MsgConfigChanged, ToPhone, "screenWidth:int screenHeight:int"},
}};

// The catalogue entry of className (exact, case-sensitive), or null.
constexpr const CatalogueEntry* findClass(std::string_view className)
{
    for (const CatalogueEntry& e : kCatalogue)
        if (e.className == className) return &e;
    return nullptr;
}

// True for a class a phone may send; the dispatcher logs every other class
// name from a phone as unknown.
constexpr bool isSentByPhone(std::string_view className)
{
    const CatalogueEntry* e = findClass(className);
    return e && (e->direction & ToPc);
}

}  // namespace msg
