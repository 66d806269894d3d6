// Comment-service pages built in memory, in the two shapes the fixture site serves (see
// tools/fixture-site/README.md): for tests and benchmarks that parse a page without fetching it.
#pragma once

#include <string>
#include <vector>

namespace lilan::testing {

// One comment as it stands in a page: every field already escaped as the service writes it
// (the text between the quotes).
struct PageComment {
    std::string id, content, nick, region;
};

// A flat record: id, content, then a "userinfo" object ending in `"remark":""}`.
inline std::string simpleRecord(const PageComment& c) {
    return "{\"id\":\"" + c.id + "\",\"rootid\":\"0\",\"content\":\"" + c.content +
           "\",\"up\":\"1\",\"userinfo\":{\"userid\":\"9\",\"nick\":\"" + c.nick +
           "\",\"head\":\"http:\\/\\/q.qlogo.cn\\/9\\/40\",\"region\":\"" + c.region + "\",\"remark\":\"\"}}";
}

inline std::string simplePage(const std::vector<std::string>& records) {
    std::string body = "{\"errCode\":0,\"data\":{\"commentid\":[";
    for (size_t i = 0; i < records.size(); ++i)
        body += (i ? "," : "") + records[i];
    return body + "]}}";
}

// A record as real captures show it: the service's key order, numbers among the values,
// nested "extend" and "userinfo" objects, "userinfo" ending in `"fnd":0}}`. Every third one
// has a "certinfo" object.
inline std::string realRecord(const PageComment& c, int index) {
    const std::string user = std::to_string(100000 + index);
    const std::string certinfo =
        index % 3 == 1
            ? "{\"type\":1,\"desc\":\"\\u8ba4\\u8bc1\",\"url\":\"http:\\/\\/t.qq.com\\/v\\/" + user + "\"}"
            : "\"\"";
    return "{\"id\":\"" + c.id +
           "\",\"rootid\":\"0\",\"targetid\":1003419917,\"parent\":\"0\","
           "\"timeDifference\":\"09-22 10:01\",\"time\":1380000060,\"content\":\"" +
           c.content +
           "\",\"title\":\"\",\"up\":\"3\",\"rep\":\"0\",\"type\":\"1\",\"hotscale\":\"0\","
           "\"checktype\":\"2\",\"checkstatus\":\"1\",\"isdeleted\":\"0\",\"tagself\":\"\",\"taghost\":\"\","
           "\"source\":\"9\",\"location\":\"\",\"address\":\"\",\"rank\":\"-1\",\"custom\":\"\","
           "\"extend\":{\"at\":0,\"ut\":0,\"ct\":\"\",\"wt\":0},\"orireplynum\":\"0\",\"richtype\":0,"
           "\"userid\":\"" +
           user +
           "\",\"poke\":0,\"abstract\":\"\",\"thirdid\":\"\",\"ispick\":0,\"ishide\":0,\"isauthor\":0,"
           "\"replyuser\":\"\",\"replyuserid\":0,\"replyhwvip\":0,\"replyhwlevel\":0,\"replyhwannual\":0,"
           "\"userinfo\":{\"userid\":\"" +
           user + "\",\"uidex\":\"ec0000000000000000000000" + user + "\",\"nick\":\"" + c.nick +
           "\",\"head\":\"http:\\/\\/q.qlogo.cn\\/" + user +
           "\\/40\",\"gender\":1,\"viptype\":\"0\",\"mediaid\":0,\"region\":\"" + c.region +
           "\",\"thirdlogin\":0,\"hwvip\":0,\"hwlevel\":0,\"hwannual\":0,\"identity\":\"\","
           "\"wbuserinfo\":[],\"certinfo\":" +
           certinfo + ",\"remark\":\"\",\"fnd\":0}}";
}

// A page in the real shape, with "targetinfo" (ending in a string) and "info" after the list.
inline std::string realPage(const std::vector<PageComment>& comments) {
    std::string list;
    for (size_t i = 0; i < comments.size(); ++i)
        list += (i ? "," : "") + realRecord(comments[i], static_cast<int>(i));
    const std::string first = comments.empty() ? "" : comments.front().id;
    const std::string last = comments.empty() ? "" : comments.back().id;
    const std::string count = std::to_string(comments.size());
    return "{\"errCode\":0,\"data\":{\"targetid\":1003419917,\"display\":1,\"total\":" + count +
           ",\"reqnum\":20,\"retnum\":" + count + ",\"maxid\":\"" + last + "\",\"first\":\"" + first +
           "\",\"last\":\"" + last + "\",\"hasnext\":false,\"commentid\":[" + list +
           "],\"targetinfo\":{\"orgcommentnum\":\"" + count + "\",\"commentnum\":\"" + count +
           "\",\"checkstatus\":\"1\",\"checktype\":\"2\",\"title\":\"\\u6807\\u9898\"}},"
           "\"info\":{\"time\":1380000100}}";
}

} // namespace lilan::testing
