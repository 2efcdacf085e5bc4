// The message catalogue: the class names and which of them a phone may send.
#include "net/MessageCatalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

// Every catalogue entry except MouseEvent must start with the shared 20-character family prefix.
// The set drops repeats, so the count of 41 is of distinct names: a duplicated entry would not
// raise it.
TEST(MessageCatalogue, FortyOneDistinctNamesInOneFamilyAndMouseEvent)
{
    std::set<std::string_view> names;
    for (const msg::CatalogueEntry& e : msg::kCatalogue) {
        names.insert(e.className);
        if (e.className != msg::MouseEvent) {
            EXPECT_EQ(e.className.substr(0, 20), "com.vantorel.qv.msg.") << e.className;
        }
    }
    EXPECT_EQ(names.size(), 41u);
}

TEST(MessageCatalogue, WhatAPhoneMaySend)
{
    struct Case {
        const char* className;
        bool fromPhone;
    };
    // isSentByPhone matches names exactly. The lowercased MsgMouseEvent, an unknown name in the
    // family, the empty string and MouseEvent, which is outside the family, are all refused.
    const Case cases[] = {
        {msg::MsgMouseEvent, true},
        {msg::MsgLiveData, true},             // travels both ways
        {msg::MsgServerInfo, false},          // the PC's only
        {msg::MouseEvent, false},
        {"com.vantorel.qv.msg.msgmouseevent", false},
        {"com.vantorel.qv.msg.MsgNothing", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(msg::isSentByPhone(c.className), c.fromPhone) << c.className;
}
