#!/usr/bin/env python3
"""A local stand-in for the news site, its comment service, its topic pages and the app's
article view.

Start it with `python3 server.py --port N` (0 picks a free port); the first line it prints
is "PORT <n>". It answers on 127.0.0.1:

* as an HTTP proxy: a request whose target is an absolute address is answered by the site
  that the address names (news.qq.com, new.qq.com, coral.qq.com, view.news.qq.com,
  view.inews.qq.com, i.news.qq.com; 502 for any other);
* directly: a plain path is answered for the host of the Host header when it is one of those
  sites, otherwise by the union of all of them (their paths do not collide).

Tests shape what is served through /__fixture/ (JSON over HTTP) and provoke faults through
/__fault/, or make any address fail its first requests through /__fixture/flaky. See
README.md beside this file.

Only the standard library is used, so that the server runs wherever python3 does.
"""

import argparse
import base64
import binascii
import json
import random
import re
import socket
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs

NEWS_HOST = "news.qq.com"
COMMENT_HOST = "coral.qq.com"
TOPIC_HOST = "view.news.qq.com"
NEW_HOST = "new.qq.com"  # the news site's host from 2020 on, beside news.qq.com
INEWS_VIEW_HOST = "view.inews.qq.com"
ARTICLE_SERVICE_HOST = "i.news.qq.com"  # the comment service by article id, from 2023 on
KNOWN_HOSTS = (NEWS_HOST, COMMENT_HOST, TOPIC_HOST, NEW_HOST, INEWS_VIEW_HOST, ARTICLE_SERVICE_HOST)
ANY_SITE = "*"  # a direct request for a host we do not play: serve every site's paths
LOOPBACK_NAMES = ("127.0.0.1", "localhost", "::1")

PAGE_SIZE = 20
MAX_PAGE_SIZE = 100
DATASET_COMMENTS = 45
COLUMN_PAGES = 3
MAX_REQUEST_BODY = 64 * 1024 * 1024
MAX_HUGE_MB = 4096
MAX_SLOW_MS = 10 * 60 * 1000

# Thread ids of the built-in dataset are derived from the page numbers, one range per kind
# of page, so that a test can tell from an id which page led to it.
GBK_THREAD_BASE = 1000000000
UTF8_THREAD_BASE = 2000000000
TOPIC_THREAD_BASE = 3000000000
DATA_THREAD_BASE = 4000000000

# Which endpoints of the comment service answer for a thread ("dialects"): by default both the
# classic one and v2. The threads of these ranges answer only in later dialects, so that a list
# of bare ids tests the program's fallback without control calls.
V2_ONLY_BASE = 5000000000  # the classic endpoint answers errCode 1, v2 answers
V2_ONLY_404_BASE = 5100000000  # the classic endpoint answers 404, v2 answers
ARTICLE_ONLY_BASE = 5200000000  # both fail (errCode 1), only the article-id service is left
DIALECT_RANGES_END = 5300000000
DIALECTS = ("classic", "v2")
CLASSIC_ERRORS = ("errcode", "404")

# The eight news columns: list-page path before the page suffix, and how the links are boxed.
COLUMNS = (
    ("/newsgn/zhxw/shizhengxinwen", "newslist"),
    ("/newsgn/gdxw/gedixinwen", "newslist"),
    ("/l/newsgj/rdzh/guojishishi", "newslist"),
    ("/l/newsgj/chouwe/guojihuabian", "newslist"),
    ("/newssh/shwx/shehuiwanxiang", "newslist"),
    ("/l/newssh/qwqs/qiwenqushi", "newslist"),
    ("/l/milite/milgn/list2010122872223", "box"),
    ("/l/milite/zhoubiansaomiao/list2012095132256", "box"),
)


class Response:
    """One answer: status, header pairs and body bytes, or a special action."""

    def __init__(self, status=200, headers=None, body=b"", action=None, **params):
        self.status = status
        self.headers = list(headers or [])
        self.body = body
        self.action = action  # None, "truncate", "stream", "reset", "empty"
        self.params = params


def html_response(text, status=200, charset="gbk", declared="GB2312"):
    body = text.encode(charset)
    return Response(status, [("Content-Type", "text/html; charset=" + declared)], body)


# ---------------------------------------------------------------------------------------
# The built-in dataset. Everything is derived from the ids with seeded generators, so the
# same address always gives the same page, across runs and machines.
# ---------------------------------------------------------------------------------------

SUBJECTS = ("国务院", "教育部", "北京市", "深圳市政府", "一名男子", "专家", "网友", "气象台",
            "铁路部门", "某小区业主", "外交部发言人", "多地交警")
VERBS = ("发布", "回应", "宣布", "呼吁", "否认", "调查", "启动", "关注")
OBJECTS = ("新规定", "房价调控措施", "中秋假期安排", "高温预警", "校车安全问题", "食品安全检查",
           "交通整治行动", "油价调整", "景区门票涨价", "网络谣言")
SHORT_COMMENTS = ("顶", "支持", "呵呵", "沙发", "路过")
FRAGMENTS = ("这个问题早就该解决了", "不知道什么时候能落实", "楼上说得对", "希望有关部门重视",
             "我们小区也是这样", "看看再说", "转发给朋友看看", "有没有人知道具体情况",
             "1/3的人都不信", "说得好", "这才是真正的民生", "详情见http://t.qq.com/lilan",
             "老百姓最关心的还是物价", "记者辛苦了", "坐等后续报道")
ENDINGS = ("。", "！", "？", "……", "")
NICKS = ("江南布衣", "老王", "北漂一族", "深圳打工仔", "小鱼儿", "qq用户", "路人甲", "明月清风",
         "Tom猫", "星空\U0001F600")
REGIONS = ("北京:北京:", "广东:深圳:", "上海:上海:", "湖北:武汉:", "四川:成都:", "浙江:杭州:",
           "山东:济南:", "广东:广州:")


def headline(seed):
    rng = random.Random("headline:" + str(seed))
    text = rng.choice(SUBJECTS) + rng.choice(VERBS) + rng.choice(OBJECTS)
    return text + ("（图）" if rng.random() < 0.25 else "")


def dataset_comments(thread_id):
    """The 45 comments of a thread that no scenario defines."""
    base = int(thread_id) * 1000
    comments = []
    for i in range(DATASET_COMMENTS):
        rng = random.Random("comment:%s:%d" % (thread_id, i))
        if i % 7 == 3:
            content = rng.choice(SHORT_COMMENTS)  # fewer than 5 characters
        else:
            parts = rng.sample(FRAGMENTS, rng.randint(1, 3))
            content = "，".join(parts) + rng.choice(ENDINGS)
        region = "::" if i % 9 == 4 else rng.choice(REGIONS)
        if V2_ONLY_BASE <= int(thread_id) < DIALECT_RANGES_END and i % 10 == 6:
            # The later dialects' threads have contents beyond the BMP too (the 7th, 17th, ...),
            # added after the draws so that everything else stays as in the other ranges.
            content += "\U0001F44D"
        comments.append({
            "id": str(base + i + 1),
            "content": content,
            "nick": rng.choice(NICKS),
            "region": region,
            "userid": str(rng.randint(10000000, 999999999)),
            "time": str(1380000000 + 60 * i),
            "up": str(rng.randint(0, 99)),
        })
    return comments


def page_head(title, declared):
    return (
        '<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" '
        '"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">\r\n'
        '<html xmlns="http://www.w3.org/1999/xhtml">\r\n<head>\r\n'
        '<meta http-equiv="Content-Type" content="text/html; charset=%s" />\r\n'
        "<title>%s</title>\r\n" % (declared, title)
    )


def news_page(number, thread, charset, declared, id_style):
    """A news article page; id_style is "cmt_id", "empty-vid" or "vid"."""
    title = headline(thread)
    script = "" if id_style == "vid" else "cmt_id = %s;\r\n" % thread
    player = ""
    if id_style == "vid":
        player = '<div id="mod_player" vid="%s"></div>\r\n' % thread
    elif id_style == "empty-vid":
        player = '<div id="mod_player" vid=""></div>\r\n'
    rng = random.Random("article:%s" % number)
    paragraphs = "".join("<p>%s</p>\r\n" % "，".join(rng.sample(FRAGMENTS, 3)) for _ in range(3))
    text = (
        page_head(title + "_新闻_腾讯网", declared)
        + '<meta name="keywords" content="新闻,%s" />\r\n' % title
        + '<script type="text/javascript">\r\nvar ARTICLE_INFO = window.ARTICLE_INFO || {};\r\n'
        + script
        + "</script>\r\n</head>\r\n<body>\r\n"
        + '<div id="C-Main-Article-QQ">\r\n<h1>%s</h1>\r\n' % title
        + player
        + '<div id="Cnt-Main-Article-QQ">\r\n' + paragraphs + "</div>\r\n</div>\r\n"
        + "</body>\r\n</html>\r\n"
    )
    return html_response(text, charset=charset, declared=declared)


def gbk_news_page(number):
    # One page in five carries its id in a vid attribute only, one in five has an empty vid
    # attribute beside the cmt_id statement; the rest have the statement alone.
    n = int(number)
    style = {3: "empty-vid", 4: "vid"}.get(n % 5, "cmt_id")
    return news_page(n, str(GBK_THREAD_BASE + n), "gbk", "gb2312", style)


def utf8_news_page(number):
    n = int(number)
    return news_page(n, str(UTF8_THREAD_BASE + n), "utf-8", "utf-8", "cmt_id")


def data_news_page(date, number):
    """A news page of the later template: no vid attribute and no cmt_id statement; the
    thread id stands only in the inline page data, with a blank after each colon."""
    n = int(number)
    thread = str(DATA_THREAD_BASE + n)
    title = headline(thread)
    article = "%sA%s" % (date, number)
    rng = random.Random("article:%s" % article)
    paragraphs = "".join('<p class="one-p">%s</p>\n' % "，".join(rng.sample(FRAGMENTS, 3))
                         for _ in range(3))
    data = ('{"article_id": %s, "title": %s, "media": %s, "pubtime": %s, "atype": 0, '
            '"comment_id": %s, "tags": %s, "catalog1": "news"}'
            % (json.dumps(article), json.dumps(title, ensure_ascii=False), json.dumps("新闻中心",
               ensure_ascii=False), json.dumps(date[:4] + "-" + date[4:6] + "-" + date[6:] +
                                               " 10:00:00"),
               json.dumps(thread), json.dumps(rng.choice(OBJECTS), ensure_ascii=False)))
    text = (
        '<!DOCTYPE html>\n<html lang="zh-CN">\n<head>\n<meta charset="utf-8">\n'
        "<title>%s_腾讯新闻</title>\n</head>\n<body>\n"
        '<div class="LEFT"><h1>%s</h1>\n<div class="content-article">\n%s</div></div>\n'
        "<script>window.DATA = %s;</script>\n</body>\n</html>\n" % (title, title, paragraphs, data)
    )
    return html_response(text, charset="utf-8", declared="utf-8")


# Article ids of the pages of 2020 on: the date, "A" and seven (as in every real one seen) or
# eight upper-case letters or digits.
RAIN_ARTICLE = re.compile(r"^\d{8}A([0-9A-Z]{7,8})$")
# Article ids of the later template's pages (data_news_page): the date, "A" and six digits.
OMN_ARTICLE = re.compile(r"^\d{8}A(\d{6})$")


def article_thread(article):
    """The thread of an article no test linked to one, or None for an unknown article. The
    pages of 2020 on lie in the range that answers only in v2, so that their classic comment
    pages fail as the real ones did."""
    match = RAIN_ARTICLE.match(article)
    if match:
        return str(V2_ONLY_BASE + int(match.group(1), 36) % 100000000)
    match = OMN_ARTICLE.match(article)
    if match:
        return str(DATA_THREAD_BASE + int(match.group(1)))
    return None


def rain_page(article, thread, title, with_thread):
    """A news page of 2020 on. Its ids stand only in the page data, which spans lines, one
    key a line indented by a tab, with a blank after each colon; without with_thread (the
    app's article view) it names the article and no thread."""
    rng = random.Random("article:%s" % article)
    paragraphs = "".join('<p class="one-p">%s</p>\n' % "，".join(rng.sample(FRAGMENTS, 3))
                         for _ in range(3))
    fields = [("article_id", json.dumps(article))]
    if with_thread:
        fields.append(("comment_id", json.dumps(thread)))
    fields += [
        ("title", json.dumps(title, ensure_ascii=False)),
        ("media", json.dumps("新闻中心", ensure_ascii=False)),
        ("pubtime", json.dumps("%s-%s-%s 10:00:00" % (article[:4], article[4:6], article[6:8]))),
        ("atype", "0"),
        ("catalog1", '"news"'),
        ("tags", json.dumps(rng.choice(OBJECTS), ensure_ascii=False)),
    ]
    data = "{\n" + ",\n".join('\t"%s": %s' % field for field in fields) + "\n}"
    text = (
        '<!DOCTYPE html>\n<html lang="zh-CN">\n<head>\n<meta charset="utf-8">\n'
        '<meta name="viewport" content="width=device-width, initial-scale=1">\n'
        "<title>%s_腾讯新闻</title>\n</head>\n<body>\n"
        '<div class="LEFT"><h1>%s</h1>\n<div class="content-article">\n%s</div></div>\n'
        "<script>\nwindow.DATA = %s;\n</script>\n</body>\n</html>\n"
        % (title, title, paragraphs, data)
    )
    return html_response(text, charset="utf-8", declared="utf-8")


def topic_page(number):
    n = int(number)
    thread = str(TOPIC_THREAD_BASE + n)
    title = headline(thread)
    text = (
        page_head(title + "_今日话题_腾讯网", "gb2312")
        + '<script type="text/javascript">\r\ncmt_id = %s;\r\n</script>\r\n' % thread
        + "</head>\r\n<body>\r\n<h1>今日话题：%s</h1>\r\n</body>\r\n</html>\r\n" % title
    )
    return html_response(text)


def comment_thread_page(thread, title):
    text = (
        '<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset="utf-8">\r\n'
        "<title>%s_评论_腾讯网</title>\r\n</head>\r\n<body>\r\n"
        '<div id="allComments" data-targetid="%s"><h2>%s</h2></div>\r\n</body>\r\n</html>\r\n'
        % (title, thread, title)
    )
    return html_response(text, charset="utf-8", declared="utf-8")


def not_found():
    text = (
        page_head("404 - 您访问的页面不存在", "gb2312")
        + "</head>\r\n<body>\r\n<h1>对不起，您访问的页面不存在。</h1>\r\n</body>\r\n</html>\r\n"
    )
    return html_response(text, status=404)


def column_links(column, page):
    """(address, headline) of the links in the link block of one list page."""
    links = []
    for k in range(1, 9):
        n = column * 10000 + page * 100 + k
        links.append(("http://news.qq.com/a/20130829/%06d.htm" % n, headline(GBK_THREAD_BASE + n)))
        if k == 4:
            # A link to another site in the middle of the block, which must not be kept.
            links.append(("http://sports.qq.com/a/20130829/%06d.htm" % (n + 50), "体育新闻"))
    n = column * 10000 + page * 100 + 9
    links.append(("http://NEWS.QQ.COM/a/20130829/%06d.htm" % n, headline(GBK_THREAD_BASE + n)))
    return links


def column_page(column, page):
    prefix, box = COLUMNS[column - 1]
    items = "".join(
        '<li><a href="%s" target="_blank">%s</a><span class="pub_time">08-29 10:%02d</span></li>\r\n'
        % (address, title, i)
        for i, (address, title) in enumerate(column_links(column, page))
    )
    # Links outside the block (navigation, recommendations) must never be collected.
    nav = ('<div class="nav"><a href="http://news.qq.com/">新闻首页</a> '
           '<a href="http://news.qq.com/a/20130829/999999.htm">推荐</a></div>\r\n')
    if box == "newslist":
        block = '<div class="mod newslist">\r\n<ul>\r\n' + items + "</ul>\r\n</div>\r\n"
    else:
        marker = '<div class="box_hr16"></div>\r\n'
        block = (marker + '<div class="list01">\r\n<ul>\r\n' + items + "</ul>\r\n</div>\r\n"
                 + marker + '<div class="more"><a href="http://news.qq.com/a/20130829/999998.htm">'
                 "更多</a></div>\r\n")
    text = (page_head("第%d页_新闻_腾讯网" % page, "gb2312") + "</head>\r\n<body>\r\n"
            + nav + block + '<div class="pager">%s</div>\r\n' % prefix
            + "</body>\r\n</html>\r\n")
    return html_response(text)


COLUMN_PATH = re.compile(
    "^(" + "|".join(re.escape(prefix) for prefix, _ in COLUMNS) + r")(?:_([2-9]|[1-9]\d+))?\.htm$")


def column_route(path):
    match = COLUMN_PATH.match(path)
    if not match:
        return None
    column = [prefix for prefix, _ in COLUMNS].index(match.group(1)) + 1
    page = int(match.group(2) or 1)
    return column_page(column, page) if page <= COLUMN_PAGES else not_found()


# ---------------------------------------------------------------------------------------
# The comment service's answers.
# ---------------------------------------------------------------------------------------


def js(text):
    """A JSON string as the comment service writes it: ASCII only, with "\\/"."""
    out = ['"']
    for ch in text:
        code = ord(ch)
        if ch == '"':
            out.append('\\"')
        elif ch == "\\":
            out.append("\\\\")
        elif ch == "/":
            out.append("\\/")
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif code < 0x20:
            out.append("\\u%04x" % code)
        elif code < 0x7F:
            out.append(ch)
        elif code > 0xFFFF:
            code -= 0x10000
            out.append("\\u%04x\\u%04x" % (0xD800 + (code >> 10), 0xDC00 + (code & 0x3FF)))
        else:
            out.append("\\u%04x" % code)
    out.append('"')
    return "".join(out)


def comment_record(thread, comment, index):
    userid = comment.get("userid") or str(100000 + index)
    return (
        '{"id":%s,"rootid":"0","targetid":%s,"parent":"0","time":%s,"content":%s,'
        '"up":%s,"rep":"0","userinfo":{"userid":%s,"nick":%s,"head":%s,"region":%s,'
        '"remark":""}}'
        % (js(comment["id"]), js(thread), js(comment.get("time") or "1380000000"),
           js(comment.get("content", "")), js(comment.get("up") or "3"), js(userid),
           js(comment.get("nick", "")), js("http://q.qlogo.cn/%s/40" % userid),
           js(comment.get("region", "")))
    )


def real_comment_record(thread, comment, index):
    """A record in the shape of real captures: the service's key order, nested "extend" and
    "userinfo" objects, numbers where the service writes numbers, and a "userinfo" that ends
    with a number ("fnd":0}}), so no quote stands before the braces that close the record."""
    userid = comment.get("userid") or str(100000 + index)
    time_value = int(comment.get("time") or 1380000000 + 60 * index)
    # Every third commenter is certified: "certinfo" is then an object, otherwise "".
    certinfo = ('{"type":1,"desc":%s,"url":%s}' % (js("认证用户"), js("http://t.qq.com/v/" + userid))
                if index % 3 == 1 else '""')
    return (
        '{"id":%s,"rootid":"0","targetid":%s,"parent":"0","timeDifference":%s,"time":%d,'
        '"content":%s,"title":"","up":%s,"rep":"0","type":"1","hotscale":"0","checktype":"2",'
        '"checkstatus":"1","isdeleted":"0","tagself":"","taghost":"","source":"9","location":"",'
        '"address":"","rank":"-1","custom":"","extend":{"at":0,"ut":0,"ct":"","wt":0},'
        '"orireplynum":"0","richtype":0,"userid":%s,"poke":0,"abstract":"","thirdid":"",'
        '"ispick":0,"ishide":0,"isauthor":0,"replyuser":"","replyuserid":0,"replyhwvip":0,'
        '"replyhwlevel":0,"replyhwannual":0,"userinfo":{"userid":%s,"uidex":%s,"nick":%s,'
        '"head":%s,"gender":1,"viptype":"0","mediaid":0,"region":%s,"thirdlogin":0,"hwvip":0,'
        '"hwlevel":0,"hwannual":0,"identity":"","wbuserinfo":[],"certinfo":%s,"remark":"",'
        '"fnd":0}}'
        % (js(comment["id"]), thread, js("09-22 10:%02d" % (index % 60)), time_value,
           js(comment.get("content", "")), js(comment.get("up") or "3"), js(userid), js(userid),
           js("ec%032x" % int(userid)), js(comment.get("nick", "")),
           js("http://q.qlogo.cn/%s/40" % userid), js(comment.get("region", "")), certinfo)
    )


def comment_page(thread, comments, cursor, reqnum, shape="simple"):
    """The page after the record whose id is the cursor (the first page for no cursor)."""
    start = 0
    if cursor:
        ids = [c["id"] for c in comments]
        # An id the thread does not hold has nothing after it: an empty page ends paging.
        start = ids.index(cursor) + 1 if cursor in ids else len(comments)
    chosen = comments[start:start + reqnum]
    hasnext = "true" if start + len(chosen) < len(comments) else "false"
    if shape == "real":
        records = ",".join(real_comment_record(thread, c, start + i) for i, c in enumerate(chosen))
        # After the list, "targetinfo" ends with a string: a pattern that ends a record at the
        # first quote before a brace runs on to it.
        text = (
            '{"errCode":0,"data":{"targetid":%s,"display":1,"total":%d,"reqnum":%d,"retnum":%d,'
            '"maxid":%s,"first":%s,"last":%s,"hasnext":%s,"commentid":[%s],'
            '"targetinfo":{"orgcommentnum":%s,"commentnum":%s,"checkstatus":"1","checktype":"2",'
            '"title":%s}},"info":{"time":%d}}'
            % (thread, len(comments), reqnum, len(chosen),
               js(comments[-1]["id"] if comments else "0"),
               js(chosen[0]["id"] if chosen else ""), js(chosen[-1]["id"] if chosen else ""),
               hasnext, records, js(str(len(comments))), js(str(len(comments))),
               js(headline(thread)), 1380000000)
        )
    else:
        records = ",".join(comment_record(thread, c, start + i) for i, c in enumerate(chosen))
        text = (
            '{"errCode":0,"data":{"targetid":%s,"reqnum":%d,"retnum":%d,"first":%s,"last":%s,'
            '"hasnext":%s,"commentid":[%s]}}'
            % (thread, reqnum, len(chosen), js(chosen[0]["id"] if chosen else ""),
               js(chosen[-1]["id"] if chosen else ""), hasnext, records)
        )
    return Response(200, [("Content-Type", "application/json")], text.encode("ascii"))


def comment_service_error():
    text = '{"errCode":7,"info":"bad request"}'
    return Response(200, [("Content-Type", "application/json")], text.encode("ascii"))


# ---------------------------------------------------------------------------------------
# The comment service's later dialect, "comment/v2": records without user data (the users
# stand in a list of their own, keyed by user id), with replies and popular comments beside
# the thread's comments, which a reader must not take for comments of the thread.
# ---------------------------------------------------------------------------------------

V2_MAX_PAGE_SIZE = 30
V2_ANSWER_TIME = 1598918400  # the dialect's "info.time": its pages date from 2020
JSONP_CALLBACK = re.compile(r"^[A-Za-z_$][A-Za-z0-9_$.]{0,63}$")


def comment_userid(comment, index):
    return comment.get("userid") or str(100000 + index)


def comment_replies(thread, comment, index):
    """The replies to the index-th comment of a thread: one to every 6th comment (the 2nd,
    8th, ...), two to every 12th (the 2nd, 14th, ...). Their ids and authors lie outside
    those of the thread's comments, so a reader that takes them is caught."""
    if index % 6 != 1:
        return []
    rng = random.Random("reply:%s:%s" % (thread, comment["id"]))
    replies = []
    for k in range(2 if index % 12 == 1 else 1):
        nick = rng.choice(NICKS)
        replies.append({
            "id": str(int(comment["id"]) * 100 + 91 + k),
            "content": "回复@%s：%s" % (comment.get("nick", ""), rng.choice(FRAGMENTS)),
            "nick": nick,
            "region": rng.choice(REGIONS),
            "userid": str(rng.randint(1000000000, 1999999999)),
            "time": str(int(comment.get("time") or 1380000000) + 30 * (k + 1)),
            "up": str(rng.randint(0, 9)),
        })
    return replies


def v2_record(thread, comment, index, parent="0", replies=0):
    """A record as the v2 dialect writes it: its id near the end, no user data in it."""
    return (
        '{"content":%s,"userid":%s,"parent":%s,"time":%s,"up":%s,"rep":%s,"type":"1",'
        '"hotscale":"0","checktype":"1","checkstatus":"1","isdeleted":"0","tagself":"",'
        '"taghost":"","source":"1","location":"","address":"","rank":"-1","custom":"",'
        '"extend":{"at":0,"ut":0,"ct":"","wt":0},"orireplynum":%s,"richtype":0,"id":%s,'
        '"targetid":%s,"rootid":%s}'
        % (js(comment.get("content", "")), js(comment_userid(comment, index)), js(parent),
           js(comment.get("time") or "1380000000"), js(comment.get("up") or "3"),
           js(str(replies)), js(str(replies)), js(comment["id"]), js(thread), js(parent))
    )


def v2_user(userid, comment):
    return (
        '{"userid":%s,"nick":%s,"head":%s,"region":%s,"gender":1,"uidex":%s,"viptype":"0",'
        '"mediaid":0,"thirdlogin":0,"hwvip":0,"hwlevel":0,"hwannual":0,"identity":"",'
        '"wbuserinfo":[],"certinfo":"","remark":"","fnd":0}'
        % (js(userid), js(comment.get("nick", "")), js("http://q.qlogo.cn/%s/40" % userid),
           js(comment.get("region", "")), js("ec%032x" % int(userid)))
    )


def up_count(comment):
    try:
        return int(comment.get("up") or 3)
    except ValueError:
        return 0


def cursor_start(comments, cursor):
    """Where the page after the record whose id is the cursor begins; a cursor the thread
    does not hold has nothing after it."""
    if not cursor:
        return 0
    ids = [c["id"] for c in comments]
    return ids.index(cursor) + 1 if cursor in ids else len(comments)


def v2_page_text(thread, comments, cursor, orinum):
    """The page after the record whose id is the cursor ("0" or none: the first page)."""
    start = cursor_start(comments, "" if cursor == "0" else cursor)
    chosen = comments[start:start + orinum]
    records, hot, users, replied = [], [], {}, []
    for i, comment in enumerate(chosen, start):
        replies = comment_replies(thread, comment, i)
        records.append(v2_record(thread, comment, i, replies=len(replies)))
        users.setdefault(comment_userid(comment, i), comment)
        if replies:
            replied.append((comment["id"], [v2_record(thread, r, i, comment["id"]) for r in replies]))
            for reply in replies:
                users.setdefault(reply["userid"], reply)
    # The popular comments: the page's most liked one, and the next when the page is long.
    ranked = sorted(range(len(chosen)), key=lambda k: -up_count(chosen[k]))
    hot = [records[k] for k in ranked[:2 if len(chosen) >= 10 else 1]]
    # Empty collections come as the service's empty lists, not as empty objects.
    replies_text = ("{%s}" % ",".join("%s:[%s]" % (js(cid), ",".join(rs)) for cid, rs in replied)
                    if replied else "[]")
    users_text = ("{%s}" % ",".join("%s:%s" % (js(uid), v2_user(uid, c)) for uid, c in users.items())
                  if users else "[]")
    return (
        '{"errCode":0,"data":{"targetid":%s,"oritotal":%d,"orireqnum":%d,"oriretnum":%d,'
        '"first":%s,"last":%s,"hasnext":%s,"oriCommList":[%s],"repCommList":%s,"userList":%s,'
        '"hotCommList":[%s]},"info":{"time":%d}}'
        % (js(thread), len(comments), orinum, len(chosen), js(chosen[0]["id"] if chosen else ""),
           js(chosen[-1]["id"] if chosen else ""),
           "true" if start + len(chosen) < len(comments) else "false", ",".join(records),
           replies_text, users_text, ",".join(hot), V2_ANSWER_TIME)
    )


# ---------------------------------------------------------------------------------------
# The comment service by article id (i.news.qq.com): plain UTF-8 JSON, other field names,
# and comments given either as records or as lists whose first item is the record (the
# others being replies to it).
# ---------------------------------------------------------------------------------------

ARTICLE_MAX_PAGE_SIZE = 30


def article_record(article, comment, index, parent="0"):
    userid = comment_userid(comment, index)
    try:
        pub_time = int(comment.get("time") or 1380000000)
    except ValueError:
        pub_time = 1380000000
    return {
        "reply_id": comment["id"],
        "article_id": article,
        "parent_id": parent,
        "reply_content": comment.get("content", ""),
        "pub_time": pub_time,
        "agree_count": up_count(comment),
        "user_id": userid,
        "nick": comment.get("nick", ""),
        "head_url": "https://q.qlogo.cn/g?b=qq&nk=%s&s=100" % userid,
        # The service names the province alone ("北京" for "北京:北京:"), nothing for "::".
        "province_city": comment.get("region", "").partition(":")[0],
    }


def article_json(value):
    # Lone surrogates (from a control call) pass as they are rather than failing the page.
    text = json.dumps(value, ensure_ascii=False, separators=(",", ":"))
    return Response(200, [("Content-Type", "application/json; charset=utf-8")],
                    text.encode("utf-8", "surrogatepass"))


def article_page(article, thread, comments, reply_id, reqnum):
    """The page after the comment whose reply_id is given (the first page for none)."""
    start = cursor_start(comments, reply_id)
    chosen = comments[start:start + reqnum]
    elements = []
    for i, comment in enumerate(chosen, start):
        record = article_record(article, comment, i)
        if i % 3 == 1:
            # Every third comment (the 2nd, 5th, ...) comes as a list: the record first, then
            # the replies to it, which are not comments of the article.
            elements.append([record] + [article_record(article, r, i, comment["id"])
                                        for r in comment_replies(thread, comment, i)])
        else:
            elements.append(record)
    return article_json({"ret": 0, "errmsg": "", "comments": {"new": elements},
                         "bnext": 1 if start + len(chosen) < len(comments) else 0,
                         "total": len(comments)})


def article_service_error(message):
    return article_json({"ret": -1, "errmsg": message})


def default_dialects(thread):
    """(endpoints that answer, how the classic one fails) for a thread no test configured."""
    n = int(thread)
    if V2_ONLY_BASE <= n < V2_ONLY_404_BASE:
        return ("v2",), "errcode"
    if V2_ONLY_404_BASE <= n < ARTICLE_ONLY_BASE:
        return ("v2",), "404"
    if ARTICLE_ONLY_BASE <= n < DIALECT_RANGES_END:
        return (), "errcode"
    return DIALECTS, "errcode"


def classic_refusal(classic_error):
    """The classic endpoint's answer for a thread it does not serve."""
    if classic_error == "404":
        return not_found()
    text = '{"errCode":1,"info":"target not found"}'
    return Response(200, [("Content-Type", "application/json")], text.encode("ascii"))


def v2_error_text(code):
    return '{"errCode":%d,"data":[],"info":{"time":%d}}' % (code, V2_ANSWER_TIME)


def v2_response(text, callback):
    """Plain JSON, or JSONP (`NAME({...})`) when the request named a callback."""
    if callback:
        return Response(200, [("Content-Type", "application/javascript")],
                        ("%s(%s)" % (callback, text)).encode("ascii"))
    return Response(200, [("Content-Type", "application/json")], text.encode("ascii"))


# ---------------------------------------------------------------------------------------
# Fault modes.
# ---------------------------------------------------------------------------------------


def query_int(query, name, default, low, high):
    try:
        value = int(query.get(name, [str(default)])[0])
    except ValueError:
        return None
    return value if low <= value <= high else None


def bad_request(text):
    return Response(400, [("Content-Type", "text/plain; charset=utf-8")], text.encode("utf-8"))


def fault(name, query, handler):
    if name == "slow":
        ms = query_int(query, "ms", 1000, 0, MAX_SLOW_MS)
        if ms is None:
            return bad_request("ms must be 0..%d\n" % MAX_SLOW_MS)
        time.sleep(ms / 1000.0)
        return html_response("<html><head><title>slow</title></head><body>%d ms</body></html>" % ms)
    if name == "status":
        code = query_int(query, "code", 500, 200, 599)
        if code is None:
            return bad_request("code must be 200..599\n")
        return html_response(
            "<html><head><title>%d</title></head><body><h1>错误 %d</h1></body></html>" % (code, code),
            status=code)
    if name == "truncated":
        body = page_head("断开的页面_新闻_腾讯网", "gb2312").encode("gbk")
        return Response(200, [("Content-Type", "text/html; charset=GB2312")], body,
                        action="truncate", claimed=len(body) + 4096)
    if name == "invalid-utf8":
        body = ('<html><head><meta http-equiv="Content-Type" content="text/html; charset=utf-8" />'
                "<title>坏字节").encode("utf-8") + b"\xff\xfe\xc3\x28\xe4\xb8" + \
            "_新闻_腾讯网</title></head><body>cmt_id = 1234;</body></html>".encode("utf-8")
        return Response(200, [("Content-Type", "text/html; charset=utf-8")], body)
    if name == "backslash":
        comment = {"id": "9001", "content": "反斜杠结尾", "nick": "测试", "region": "北京:北京:"}
        body = comment_page("9000", [comment], "", PAGE_SIZE).body + b"\\"
        return Response(200, [("Content-Type", "application/json")], body)
    if name == "huge":
        mb = query_int(query, "mb", 16, 0, MAX_HUGE_MB)
        if mb is None:
            return bad_request("mb must be 0..%d\n" % MAX_HUGE_MB)
        return Response(200, [("Content-Type", "text/html; charset=utf-8")], b"",
                        action="stream", size=mb * 1024 * 1024)
    if name == "reset":
        return Response(action="reset")
    if name == "redirect":
        target = query.get("to", [""])[0]
        if not target or "\r" in target or "\n" in target:
            return bad_request("to must be an address\n")
        return Response(302, [("Location", target), ("Content-Type", "text/html")],
                        b"<html><body>moved</body></html>")
    if name == "setcookie":
        return Response(200, [("Set-Cookie", "k=v; path=/"), ("Set-Cookie", "second=2; path=/"),
                              ("Content-Type", "text/html")],
                        b"<html><body>cookies set</body></html>")
    if name == "echo":
        head = "%s %s %s\r\n" % (handler.command, handler.path, handler.request_version)
        head += "".join("%s: %s\r\n" % pair for pair in handler.headers.items())
        body = head.encode("latin-1", "replace") + b"\r\n" + handler.request_body
        return Response(200, [("Content-Type", "text/plain")], body)
    return None


# ---------------------------------------------------------------------------------------
# Scenario state and routing.
# ---------------------------------------------------------------------------------------


def raw_text(value):
    """Request paths travel as one character per byte; wider characters are taken as UTF-8."""
    if any(ord(ch) > 0xFF for ch in value):
        return value.encode("utf-8").decode("latin-1")
    return value


class Scenario:
    """What tests installed, and what was asked of us. Shared by every handler thread."""

    def __init__(self, max_recorded, comment_shape="simple"):
        self.lock = threading.Lock()
        self.max_recorded = max_recorded
        self.comment_shape = comment_shape  # of threads that do not choose their own
        self.reset()

    def reset(self):
        with self.lock:
            self.pages = {}  # (host or None, path, query or None) -> Response
            self.threads = {}  # id -> {"comments": [...], "title": str}
            self.raw_threads = {}  # id -> {"pages": [bytes], "next": int}
            self.dialects = {}  # id -> {"dialects": tuple or None, "classic_error": str or None}
            self.articles = {}  # article id -> thread id, as tests linked them
            self.flaky = {}  # (host or None, path, query or None) -> fault rule
            self.flaky_counts = {}  # (rule key, target) -> requests seen
            self.requests = []
            self.dropped = 0

    def record(self, entry):
        with self.lock:
            self.requests.append(entry)
            if len(self.requests) > self.max_recorded:
                del self.requests[0]
                self.dropped += 1

    def page(self, host, path, query):
        with self.lock:
            for key in ((host, path, query), (host, path, None), (None, path, query),
                        (None, path, None)):
                if key[0] == ANY_SITE:
                    continue
                if key in self.pages:
                    return self.pages[key]
        return None

    def flaky_fault(self, host, path, query):
        """The fault rule this request falls under, if it is still to fail; counts it."""
        with self.lock:
            for key in ((host, path, query), (host, path, None), (None, path, query),
                        (None, path, None)):
                if key[0] == ANY_SITE or key not in self.flaky:
                    continue
                rule = self.flaky[key]
                # Every address counts its own requests: under a rule without a query, each
                # page of a thread fails its first N times.
                seen_key = (key, path + ("?" + query if query is not None else ""))
                seen = self.flaky_counts.get(seen_key, 0)
                self.flaky_counts[seen_key] = seen + 1
                if rule["failures"] < 0 or seen < rule["failures"]:
                    return rule
                return None
        return None

    def dialects_of(self, thread):
        with self.lock:
            chosen = self.dialects.get(thread)
        default = default_dialects(thread)
        if chosen is None:
            return default
        return (default[0] if chosen["dialects"] is None else chosen["dialects"],
                chosen["classic_error"] or default[1])

    def thread_answer(self, thread, cursor, reqnum):
        endpoints, classic_error = self.dialects_of(thread)
        if "classic" not in endpoints:
            return classic_refusal(classic_error)
        with self.lock:
            raw = self.raw_threads.get(thread)
            if raw is not None:
                # Raw pages are served in order, one per request; no cursor starts over.
                index = 0 if not cursor else raw["next"]
                raw["next"] = index + 1
                if index < len(raw["pages"]):
                    return Response(200, [("Content-Type", "application/json")], raw["pages"][index])
                return comment_page(thread, [], "", reqnum)
            defined = self.threads.get(thread)
        comments = defined["comments"] if defined else dataset_comments(thread)
        shape = defined.get("shape") if defined else None
        return comment_page(thread, comments, cursor, reqnum, shape or self.comment_shape)

    def v2_answer(self, thread, cursor, orinum, callback):
        if "v2" not in self.dialects_of(thread)[0]:
            return v2_response(v2_error_text(1), callback)
        with self.lock:
            raw = self.raw_threads.get(thread)
            if raw is not None:
                # Raw pages answer the v2 requests of the thread as they answer the classic
                # ones, verbatim; the first page ("0" or no cursor) starts over.
                index = 0 if cursor in ("", "0") else raw["next"]
                raw["next"] = index + 1
                if index < len(raw["pages"]):
                    return Response(200, [("Content-Type", "application/json")], raw["pages"][index])
                return v2_response(v2_page_text(thread, [], "", orinum), callback)
            defined = self.threads.get(thread)
        comments = defined["comments"] if defined else dataset_comments(thread)
        return v2_response(v2_page_text(thread, comments, cursor, orinum), callback)

    def article_answer(self, article, reply_id, reqnum):
        thread = self.article_thread(article)
        if thread is None:
            return article_service_error("article not found")
        with self.lock:
            raw = self.raw_threads.get(thread)
            if raw is not None:
                # The raw pages of the article's thread answer here too, in the same sequence;
                # a request without reply_id starts over.
                index = 0 if not reply_id else raw["next"]
                raw["next"] = index + 1
                if index < len(raw["pages"]):
                    return Response(200, [("Content-Type", "application/json")], raw["pages"][index])
                return article_page(article, thread, [], "", reqnum)
            defined = self.threads.get(thread)
        comments = defined["comments"] if defined else dataset_comments(thread)
        return article_page(article, thread, comments, reply_id, reqnum)

    def article_thread(self, article):
        with self.lock:
            linked = self.articles.get(article)
        return linked or article_thread(article)

    def thread_title(self, thread):
        with self.lock:
            defined = self.threads.get(thread)
        if defined and defined.get("title") is not None:
            return defined["title"]
        return headline(thread)


NEWS_PAGE = re.compile(r"^/a/\d{8}/(\d{6})\.htm$")
UTF8_PAGE = re.compile(r"^/a/utf8/(\d{1,8})\.htm$")
DATA_PAGE = re.compile(r"^/omn/(\d{8})/\1A(\d{6})\.html$")
THREAD_PAGE = re.compile(r"^/(\d{1,20})$")
COMMENT_PATH = re.compile(r"^/article/(\d{1,20})/comment$")
COMMENT_V2_PATH = re.compile(r"^/article/(\d{1,20})/comment/v2$")


def news_route(scenario, path, query):
    match = NEWS_PAGE.match(path)
    if match:
        return gbk_news_page(match.group(1))
    match = UTF8_PAGE.match(path)
    if match:
        return utf8_news_page(match.group(1))
    match = DATA_PAGE.match(path)
    if match:
        return data_news_page(match.group(1), match.group(2))
    return column_route(path)


def comment_route(scenario, path, query):
    match = COMMENT_PATH.match(path)
    if match:
        fields = parse_qs(query or "", keep_blank_values=True)
        reqnum = query_int(fields, "reqnum", PAGE_SIZE, 1, MAX_PAGE_SIZE)
        if reqnum is None:
            return comment_service_error()
        cursor = fields.get("commentid", [""])[0]
        return scenario.thread_answer(match.group(1), cursor, reqnum)
    match = COMMENT_V2_PATH.match(path)
    if match:
        fields = parse_qs(query or "", keep_blank_values=True)
        callback = fields.get("callback", [""])[0]
        callback = callback if JSONP_CALLBACK.match(callback) else ""
        orinum = query_int(fields, "orinum", PAGE_SIZE, 1, V2_MAX_PAGE_SIZE)
        if orinum is None:
            return v2_response(v2_error_text(7), callback)
        cursor = fields.get("cursor", [""])[0]
        return scenario.v2_answer(match.group(1), cursor, orinum, callback)
    match = THREAD_PAGE.match(path)
    if match:
        return comment_thread_page(match.group(1), scenario.thread_title(match.group(1)))
    return None


RAIN_PAGE = re.compile(r"^/rain/a/(\d{8}A[0-9A-Z]{7,8})$")
INEWS_VIEW_PAGE = re.compile(r"^/a/(\d{8}A[0-9A-Z]{7,8})$")


def rain_route(scenario, path, query):
    match = RAIN_PAGE.match(path)
    if match:
        thread = scenario.article_thread(match.group(1))
        return rain_page(match.group(1), thread, scenario.thread_title(thread), True)
    return None


def inews_view_route(scenario, path, query):
    match = INEWS_VIEW_PAGE.match(path)
    if match:
        thread = scenario.article_thread(match.group(1))
        return rain_page(match.group(1), thread, scenario.thread_title(thread), False)
    return None


def article_service_route(scenario, path, query):
    if path != "/getQQNewsComment":
        return None
    fields = parse_qs(query or "", keep_blank_values=True)
    reqnum = query_int(fields, "reqNum", PAGE_SIZE, 1, ARTICLE_MAX_PAGE_SIZE)
    if reqnum is None:
        return article_service_error("bad reqNum")
    return scenario.article_answer(fields.get("article_id", [""])[0],
                                   fields.get("reply_id", [""])[0], reqnum)


def topic_route(scenario, path, query):
    if path == "/intouchtoday/index.htm":
        number = query if (query or "").isdigit() and len(query) <= 8 else "0"
        return topic_page(number)
    return None


ROUTES = {
    NEWS_HOST: (news_route, rain_route),
    COMMENT_HOST: (comment_route,),
    TOPIC_HOST: (topic_route,),
    NEW_HOST: (rain_route,),
    INEWS_VIEW_HOST: (inews_view_route,),
    ARTICLE_SERVICE_HOST: (article_service_route,),
    ANY_SITE: (comment_route, news_route, topic_route, rain_route, inews_view_route,
               article_service_route),
}


def flaky_answer(rule, real_answer):
    """The failed answer a fault rule gives instead of the real one."""
    kind = rule["kind"]
    if kind == "reset":
        return Response(action="reset")
    if kind == "empty":
        return Response(action="empty")
    if kind == "truncate":
        real = real_answer()
        if real.action is not None or len(real.body) < 2:
            return Response(action="empty")
        return Response(real.status, real.headers, real.body[:len(real.body) // 2],
                        action="truncate", claimed=len(real.body))
    if kind == "slow":
        time.sleep(rule["ms"] / 1000.0)
        return real_answer()
    code = rule["code"]
    return html_response(
        "<html><head><title>%d</title></head><body><h1>错误 %d</h1></body></html>" % (code, code),
        status=code)


def site_answer(scenario, host, target, handler):
    path, _, query = target.partition("?")
    query = query if "?" in target else None
    rule = scenario.flaky_fault(host, path, query)
    if rule is not None:
        return flaky_answer(rule, lambda: routed_answer(scenario, host, path, query, handler))
    return routed_answer(scenario, host, path, query, handler)


def routed_answer(scenario, host, path, query, handler):
    if path.startswith("/__fault/"):
        answer = fault(path[len("/__fault/"):], parse_qs(query or "", keep_blank_values=True),
                       handler)
        if answer is not None:
            return answer
    installed = scenario.page(host, path, query)
    if installed is not None:
        return installed
    for route in ROUTES[host]:
        answer = route(scenario, path, query)
        if answer is not None:
            return answer
    return not_found()


# ---------------------------------------------------------------------------------------
# The control interface under /__fixture/.
# ---------------------------------------------------------------------------------------


def json_answer(value, status=200):
    body = (json.dumps(value, ensure_ascii=True) + "\n").encode("ascii")
    return Response(status, [("Content-Type", "application/json")], body)


def decode_base64(text, what):
    try:
        return base64.b64decode(text.encode("ascii"), validate=True)
    except (binascii.Error, ValueError, UnicodeEncodeError):
        raise ControlError(what + " is not base64")


class ControlError(Exception):
    pass


def install_page(scenario, spec):
    path = spec.get("path")
    if not isinstance(path, str) or not path.startswith("/"):
        raise ControlError("path must begin with /")
    status = spec.get("status", 200)
    if not isinstance(status, int) or not 200 <= status <= 599:
        raise ControlError("status must be 200..599")
    host = spec.get("host") or None
    if host is not None and (not isinstance(host, str) or host.lower() not in KNOWN_HOSTS):
        raise ControlError("host must be one of " + ", ".join(KNOWN_HOSTS))
    headers = []
    for pair in spec.get("headers", []):
        if (not isinstance(pair, list) or len(pair) != 2 or not all(isinstance(x, str) for x in pair)
                or any(ch in "\r\n" for x in pair for ch in x)):
            raise ControlError("headers must be [name, value] pairs of one line each")
        # Framing is ours to decide: the body length is always the real one.
        if pair[0].lower() not in ("content-length", "transfer-encoding", "connection"):
            headers.append((pair[0], pair[1]))
    if not any(name.lower() == "content-type" for name, _ in headers):
        headers.append(("Content-Type", "text/html"))
    if "body_base64" in spec:
        body = decode_base64(spec["body_base64"], "body_base64")
    else:
        body = str(spec.get("body", "")).encode("utf-8")
    path = raw_text(path)
    base, mark, query = path.partition("?")
    key = (host.lower() if host else None, base, query if mark else None)
    with scenario.lock:
        scenario.pages[key] = Response(status, headers, body)


FLAKY_KINDS = ("reset", "empty", "truncate", "status", "slow")


def install_flaky(scenario, spec):
    path = spec.get("path")
    if not isinstance(path, str) or not path.startswith("/"):
        raise ControlError("path must begin with /")
    host = spec.get("host") or None
    if host is not None and (not isinstance(host, str) or host.lower() not in KNOWN_HOSTS):
        raise ControlError("host must be one of " + ", ".join(KNOWN_HOSTS))
    kind = spec.get("kind")
    if kind not in FLAKY_KINDS:
        raise ControlError("kind must be one of " + ", ".join(FLAKY_KINDS))
    failures = spec.get("failures", 1)
    if not isinstance(failures, int):
        raise ControlError("failures must be a number (negative: always)")
    code = spec.get("code", 503)
    if not isinstance(code, int) or not 200 <= code <= 599:
        raise ControlError("code must be 200..599")
    ms = spec.get("ms", 1000)
    if not isinstance(ms, int) or not 0 <= ms <= MAX_SLOW_MS:
        raise ControlError("ms must be 0..%d" % MAX_SLOW_MS)
    base, mark, query = raw_text(path).partition("?")
    key = (host.lower() if host else None, base, query if mark else None)
    with scenario.lock:
        scenario.flaky[key] = {"kind": kind, "failures": failures, "code": code, "ms": ms}
        scenario.flaky_counts = {k: v for k, v in scenario.flaky_counts.items() if k[0] != key}


def thread_settings(spec):
    """The endpoints and the article a thread definition chooses, checked before anything of
    the call is applied."""
    article = spec.get("article_id")
    if article is not None and (not isinstance(article, str) or not RAIN_ARTICLE.match(article)):
        raise ControlError("article_id must be 8 digits, A and 7 or 8 upper-case letters or digits")
    dialects = spec.get("dialects")
    if dialects is not None and (not isinstance(dialects, list)
                                 or any(d not in DIALECTS for d in dialects)):
        raise ControlError("dialects must be a list of " + ", ".join(DIALECTS))
    classic_error = spec.get("classic_error")
    if classic_error is not None and classic_error not in CLASSIC_ERRORS:
        raise ControlError("classic_error must be one of " + ", ".join(CLASSIC_ERRORS))
    chosen = None
    if "dialects" in spec or "classic_error" in spec:
        chosen = {"dialects": None if dialects is None else tuple(dialects),
                  "classic_error": classic_error}
    return article, chosen


THREAD_SETTINGS = ("dialects", "classic_error", "article_id")


def install_thread(scenario, spec):
    thread = spec.get("id")
    if not isinstance(thread, str) or not re.fullmatch(r"\d{1,20}", thread):
        raise ControlError("id must be digits")
    article, chosen = thread_settings(spec)
    # A call with nothing but settings keeps the thread's comments, generated or defined.
    keep_comments = (any(key in spec for key in THREAD_SETTINGS)
                     and all(key == "id" or key in THREAD_SETTINGS for key in spec))
    raw = comments = None
    if keep_comments:
        pass
    elif "raw" in spec or "raw_base64" in spec:
        raw = [str(p).encode("utf-8") for p in spec.get("raw", [])]
        raw += [decode_base64(p, "raw_base64") for p in spec.get("raw_base64", [])]
    else:
        comments = []
        for index, item in enumerate(spec.get("comments", [])):
            if not isinstance(item, dict):
                raise ControlError("every comment must be an object")
            comment = {key: str(item.get(key, "")) for key in ("content", "nick", "region")}
            comment["id"] = str(item.get("id") or (int(thread) * 1000 + index + 1))
            if not comment["id"].isdigit():
                raise ControlError("comment ids must be digits")
            for key in ("userid", "time", "up"):
                if key in item:
                    comment[key] = str(item[key])
            comments.append(comment)
        title = spec.get("title")
        shape = spec.get("shape")
        if shape not in (None, "simple", "real"):
            raise ControlError('shape must be "simple" or "real"')
    with scenario.lock:
        if article is not None:
            scenario.articles[article] = thread
        if chosen is not None:
            scenario.dialects[thread] = chosen
        if raw is not None:
            scenario.raw_threads[thread] = {"pages": raw, "next": 0}
            scenario.threads.pop(thread, None)
        elif comments is not None:
            scenario.threads[thread] = {"comments": comments, "title": title, "shape": shape}
            scenario.raw_threads.pop(thread, None)


def control(scenario, method, name, body):
    try:
        if method == "GET" and name == "requests":
            with scenario.lock:
                return json_answer(list(scenario.requests))
        if method == "GET" and name == "ping":
            return json_answer({"ok": True})
        if method != "POST":
            return json_answer({"error": "unknown control call"}, 404)
        if name == "reset":
            scenario.reset()
            return json_answer({"ok": True})
        try:
            spec = json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            raise ControlError("the body must be UTF-8 JSON")
        if not isinstance(spec, dict):
            raise ControlError("the body must be a JSON object")
        if name == "page":
            install_page(scenario, spec)
        elif name == "thread":
            install_thread(scenario, spec)
        elif name == "flaky":
            install_flaky(scenario, spec)
        else:
            return json_answer({"error": "unknown control call"}, 404)
        return json_answer({"ok": True})
    except ControlError as error:
        return json_answer({"error": str(error)}, 400)


# ---------------------------------------------------------------------------------------
# HTTP plumbing.
# ---------------------------------------------------------------------------------------


def split_host(authority):
    """Host name of an authority, lower-cased, without port or user part."""
    authority = authority.rpartition("@")[2]
    if authority.startswith("["):
        return authority[1:].partition("]")[0].lower()
    return authority.partition(":")[0].lower()


# A proxy request names its site: scheme, authority, then the path and query as sent.
ABSOLUTE_TARGET = re.compile(r"^([A-Za-z][A-Za-z0-9+.-]*)://([^/?#]*)([^#]*)")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go out in separate writes; without this, Nagle's algorithm and the
    # client's delayed acknowledgement hold every kept-alive answer back by ~40 ms.
    disable_nagle_algorithm = True
    server_version = "LilanFixture/1.0"
    timeout = 120  # an idle kept-alive connection is let go after this

    def version_string(self):
        return self.server_version

    def log_message(self, format, *args):
        if self.server.verbose:
            sys.stderr.write("fixture: %s\n" % (format % args))

    def do_GET(self):
        self.serve()

    do_POST = do_HEAD = do_PUT = do_DELETE = do_OPTIONS = do_PATCH = do_GET

    def read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            chunks = []
            total = 0
            while True:
                size = int(self.rfile.readline(1024).split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline(8192) not in (b"\r\n", b"\n", b""):
                        pass
                    return b"".join(chunks)
                total += size
                if total > MAX_REQUEST_BODY:
                    raise ValueError("request body too large")
                chunks.append(self.rfile.read(size))
                self.rfile.readline(8)
        length = self.headers.get("Content-Length")
        if length is None:
            return b""
        size = int(length)
        if size < 0 or size > MAX_REQUEST_BODY:
            raise ValueError("bad request body length")
        return self.rfile.read(size)

    def serve(self):
        self.sent_head = False
        try:
            try:
                self.request_body = self.read_body()
            except ValueError:
                self.close_connection = True
                self.send(bad_request("bad request body\n"))
                return
            self.send(self.answer())
        except (BrokenPipeError, ConnectionResetError, socket.timeout):
            self.close_connection = True
        except Exception as error:  # never let one odd request take the server down
            self.close_connection = True
            if self.server.verbose:
                sys.stderr.write("fixture: error %r on %r\n" % (error, self.path))
            if not self.sent_head:
                try:
                    self.send(Response(500, [("Content-Type", "text/plain")], b"fixture error\n"))
                except OSError:
                    pass

    def answer(self):
        scenario = self.server.scenario
        target = self.path
        host = ANY_SITE
        absolute = ABSOLUTE_TARGET.match(target)
        if absolute:
            scheme, authority, rest = absolute.groups()
            name = split_host(authority)
            target = rest if rest.startswith("/") else "/" + rest
            if scheme.lower() != "http" or not name:
                return self.record_and(Response(502, [("Content-Type", "text/plain")],
                                                b"bad proxy target\n"))
            if name in KNOWN_HOSTS:
                host = name
            elif name not in LOOPBACK_NAMES:
                return self.record_and(Response(
                    502, [("Content-Type", "text/plain")],
                    ("no such site here: %s\n" % name).encode("latin-1", "replace")))
        elif not target.startswith("/"):
            return self.record_and(bad_request("bad request target\n"))
        else:
            name = split_host(self.headers.get("Host", ""))
            if name in KNOWN_HOSTS:
                host = name
        if host == ANY_SITE and target.startswith("/__fixture/"):
            return control(scenario, self.command, target[len("/__fixture/"):].partition("?")[0],
                           self.request_body)
        return self.record_and(site_answer(scenario, host, target, self))

    def record_and(self, response):
        self.server.scenario.record({
            "method": self.command,
            "target": self.path,
            "headers": [[name, value] for name, value in self.headers.items()],
            "body_base64": base64.b64encode(self.request_body).decode("ascii"),
        })
        return response

    def send(self, response):
        if response.action == "empty":
            # Close without a byte of answer.
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if response.action == "reset":
            # Answer nothing: close with a reset so that the client sees a broken connection.
            self.close_connection = True
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
            return
        self.send_response(response.status)
        for name, value in response.headers:
            self.send_header(name, value)
        bodiless = response.status in (204, 304) or self.command == "HEAD"
        if response.action == "stream":
            length = response.params["size"]
        elif response.action == "truncate":
            length = response.params["claimed"]
        else:
            length = 0 if response.status in (204, 304) else len(response.body)
        if response.status not in (204, 304):
            self.send_header("Content-Length", str(length))
        if response.action == "truncate":
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.sent_head = True
        if bodiless:
            return
        if response.action == "stream":
            self.stream(length)
        else:
            self.wfile.write(response.body)
        if response.action == "truncate":
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)

    def stream(self, size):
        line = b"<p>lilan fixture filler line, repeated to make a very large page.</p>\r\n"
        chunk = line * (65536 // len(line) + 1)
        sent = 0
        while sent < size:
            piece = chunk[:min(len(chunk), size - sent)]
            self.wfile.write(piece)
            sent += len(piece)


class FixtureServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64  # soak runs open many connections in a short time

    def __init__(self, port=0, verbose=False, max_recorded=20000, comment_shape="simple"):
        self.scenario = Scenario(max_recorded, comment_shape)
        self.verbose = verbose
        super().__init__(("127.0.0.1", port), Handler)

    @property
    def port(self):
        return self.server_address[1]

    def handle_error(self, request, client_address):
        if self.verbose:
            super().handle_error(request, client_address)


def start(port=0, verbose=False):
    """Starts a server in a background thread and returns it; stop it with shutdown()."""
    server = FixtureServer(port, verbose)
    thread = threading.Thread(target=server.serve_forever, name="fixture-site", daemon=True)
    thread.start()
    return server


def main(argv=None):
    parser = argparse.ArgumentParser(description="Local stand-in for the news site and its comment service.")
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1; 0 picks a free one")
    parser.add_argument("--verbose", action="store_true", help="log every request to stderr")
    parser.add_argument("--max-recorded", type=int, default=20000,
                        help="recorded requests kept before the oldest are dropped")
    parser.add_argument("--comment-shape", choices=("simple", "real"), default="simple",
                        help="shape of the comment pages of threads that do not choose one")
    args = parser.parse_args(argv)
    try:
        server = FixtureServer(args.port, args.verbose, args.max_recorded, args.comment_shape)
    except OSError as error:
        sys.stderr.write("fixture site: cannot listen on 127.0.0.1:%d: %s\n" % (args.port, error))
        return 1
    print("PORT %d" % server.port, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
