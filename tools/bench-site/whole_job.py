#!/usr/bin/env python3
"""The whole job of a collection run, as a plain Python script would do it.

A yardstick for tools/bench-e2e.sh: with the standard library only (http.client over one
kept-alive connection to the proxy, re, file writes) it does what the program's run does with
its default settings and every cleaning option on: for each address of the list it reads
the news page's title and thread id, pages through the comment service by the last id,
keeps the comments of at least five characters, mixes their fields, pours them into the
default template twenty to an article, removes addresses and tags, applies the default
replacements, wraps the head and tail and writes each article, in GB18030, into a new file
named after the title.

Usage: whole_job.py ADDRESS_LIST OUT_FOLDER EXPECTED_ARTICLES
Prints "python ms=<wall> cpu-ms=<processor> articles=<n>" as the program's runners do.
"""

import http.client
import json
import os
import random
import re
import sys
import time
import urllib.parse

COMMENT_BASE = "http://coral.qq.com/"
PER_ARTICLE = 20
MINIMUM = 5
TEMPLATE = "#所在地#网友<b>#昵称#</b>说：#评论#<br>\r\n"
HEAD = ("<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\" />"
        "\r\n<title>网友对《#标题#》的评论</title>\r\n</head>\r\n<body>\r\n")
TAIL = "</body>\r\n</html>"
PAIRS = (("字符1", "新字符1"), ("字符2", "新字符2"), ("字符3", "新字符3"))

TITLE = re.compile(r"<title>(.*?)(?:_新闻_腾讯网)?</title>", re.I | re.S)
THREAD = re.compile(r"cmt_id = (\d+);")
STRING = r'"((?:[^"\\]|\\.)*)"'
RECORD = re.compile(r'\{"id":' + STRING + r'.*?"content":' + STRING + r'.*?"nick":' + STRING +
                    r'.*?"region":' + STRING)
CLEAN = re.compile(r"([a-zA-Z]+://|www)[^\s\u4e00-\u9fa5]+|<[\s\S]+?>", re.I)


class Client:
    def __init__(self):
        proxy = urllib.parse.urlsplit(os.environ["http_proxy"])
        self.connection = http.client.HTTPConnection(proxy.hostname, proxy.port)

    def get(self, address):
        self.connection.request("GET", address, headers={"Host": urllib.parse.urlsplit(address).hostname})
        return self.connection.getresponse().read()


def text(raw):
    return json.loads('"' + raw + '"')


def comments_of(client, thread):
    found, cursor = [], ""
    while True:
        body = client.get("%sarticle/%s/comment?commentid=%s&reqnum=20&source=1" % (COMMENT_BASE, thread, cursor))
        records = RECORD.findall(body.decode("utf-8"))
        if not records:
            return found
        cursor = records[-1][0]
        for _, content, nick, region in records:
            content, region = text(content), text(region)
            if len(content) >= MINIMUM:
                found.append((text(nick), "火星" if region == "::" else region, content))


def shuffled(comments):
    return [(random.choice(comments)[0], random.choice(comments)[1], random.choice(comments)[2])
            for _ in comments]


def write_article(folder, title, body):
    body = CLEAN.sub("", body)
    for name, value in PAIRS:
        body = body.replace(name, value)
    article = (HEAD + body.replace("&#44;", "，") + TAIL).replace("#标题#", title).encode("gb18030")
    n = 0
    while True:
        path = os.path.join(folder, "%s%s.htm" % (title, n or ""))
        try:
            with open(path, "xb") as f:
                f.write(article)
            return
        except FileExistsError:
            n += 1


def main(list_path, folder, expected):
    start, cpu = time.perf_counter(), time.process_time()
    os.makedirs(folder, exist_ok=True)
    client = Client()
    articles = 0
    for address in open(list_path, encoding="ascii").read().split():
        page = client.get(address).decode("gbk", "replace")
        title = TITLE.search(page).group(1)
        comments = shuffled(comments_of(client, THREAD.search(page).group(1)))
        for first in range(0, len(comments), PER_ARTICLE):
            body = "".join(TEMPLATE.replace("#所在地#", region).replace("#昵称#", nick)
                           .replace("#评论#", content).replace("#标题#", title)
                           for nick, region, content in comments[first:first + PER_ARTICLE])
            write_article(folder, title, body)
            articles += 1
    if articles != int(expected):
        sys.exit("python: %d articles instead of %s" % (articles, expected))
    print("python ms=%.1f cpu-ms=%.1f articles=%d"
          % ((time.perf_counter() - start) * 1000, (time.process_time() - cpu) * 1000, articles))


if __name__ == "__main__":
    main(*sys.argv[1:4])
