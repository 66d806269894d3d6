// The hosts the program talks to. Every address the program builds starts from these.
#pragma once

namespace lilan {

inline constexpr const char* CommentServiceBase = "http://coral.qq.com/";
// The comment service's own pages as browsers show them today; address lines may start so.
inline constexpr const char* CommentServiceSecureBase = "https://coral.qq.com/";
// The comment service that answers by article id (from 2023 on). Browsers reach it over
// https; it is asked over http like the other hosts, following a redirect where it sends one.
inline constexpr const char* ArticleCommentServiceBase = "http://i.news.qq.com/";
inline constexpr const char* NewsSiteBase = "http://news.qq.com";
inline constexpr const char* NewsSiteHost = "news.qq.com";
inline constexpr const char* TopicPageBase = "http://view.news.qq.com";

} // namespace lilan
