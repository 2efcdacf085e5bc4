// The connection QR code's text (see ConnectionText.h).
#include "ConnectionText.h"

#include <json/json.h>

#include "bedrock/Bedrock.h"

namespace castora3 {

std::string connectionText(std::uint32_t boundAddressNetworkOrder)
{
    Json::Value object(Json::objectValue);
    object["action"] = "connect";
    object["data"] = "tcp://" + bedrock::ip2string(boundAddressNetworkOrder) + ":" +
                     std::to_string(kPeerPort);
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, object) + "\n";
}

}  // namespace castora3
