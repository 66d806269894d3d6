// The names of the windows' controls, each spelled once.
//
// Core procedures read and set the windows' controls by these names, and the windows give
// their controls exactly these object names; a misspelt name is then a compile error
// instead of an empty text at run time. The names are UTF-8, as the window layer expects.
#pragma once

namespace lilan::ctl {

using Name = const char[];

// Both the main window and the address collector window.
inline constexpr Name 按钮开始采集 = "按钮开始采集";
inline constexpr Name 图片框1 = "图片框1";
inline constexpr Name 标签1 = "标签1";
inline constexpr Name 标签2 = "标签2";
inline constexpr Name 标签4 = "标签4";
inline constexpr Name 标签5 = "标签5";
inline constexpr Name 标签6 = "标签6";
inline constexpr Name 标签8 = "标签8";
inline constexpr Name 标签9 = "标签9";
inline constexpr Name 标签10 = "标签10";
inline constexpr Name 标签11 = "标签11";

// The main window: the banner.
inline constexpr Name 图片框保存 = "图片框保存";
inline constexpr Name 超级链接框保存 = "超级链接框保存";
inline constexpr Name 图片框QQ = "图片框QQ";
inline constexpr Name 超级链接框QQ = "超级链接框QQ";
inline constexpr Name 图片框更新 = "图片框更新";
inline constexpr Name 超级链接框更新 = "超级链接框更新";
inline constexpr Name 图片框操作 = "图片框操作";
inline constexpr Name 超级链接框操作 = "超级链接框操作";
inline constexpr Name 图片框软件 = "图片框软件";
inline constexpr Name 超级链接框软件 = "超级链接框软件";
inline constexpr Name 图片框官网 = "图片框官网";
inline constexpr Name 图片框地址 = "图片框地址";
inline constexpr Name 超级链接框地址 = "超级链接框地址";
inline constexpr Name 标签12 = "标签12";

// The main window, first step: the run's settings.
inline constexpr Name 分组框1 = "分组框1";
inline constexpr Name 编辑框新闻地址 = "编辑框新闻地址";
inline constexpr Name 按钮选择文件 = "按钮选择文件";
inline constexpr Name 编辑框等待 = "编辑框等待";
inline constexpr Name 编辑框评论最少字数 = "编辑框评论最少字数";
inline constexpr Name 编辑框组合数 = "编辑框组合数";
inline constexpr Name 标签3 = "标签3";
inline constexpr Name 编辑框页数 = "编辑框页数";
inline constexpr Name 按钮可引用项目 = "按钮可引用项目";
inline constexpr Name 编辑框模板 = "编辑框模板";
inline constexpr Name 编辑框头 = "编辑框头";
inline constexpr Name 编辑框尾 = "编辑框尾";
inline constexpr Name 选择框打乱 = "选择框打乱";

// The main window, second step: cleaning and replacements.
inline constexpr Name 分组框3 = "分组框3";
inline constexpr Name 选择框自动去除网址 = "选择框自动去除网址";
inline constexpr Name 选择框自动去除标签 = "选择框自动去除标签";
inline constexpr Name 选择框替换 = "选择框替换";
inline constexpr Name 编辑框匹配式 = "编辑框匹配式";
inline constexpr Name 标签7 = "标签7";
inline constexpr Name 编辑框替换式 = "编辑框替换式";
inline constexpr Name 选择框忽略大小写 = "选择框忽略大小写";
inline constexpr Name 选择框正则 = "选择框正则";

// The main window, third step: names and folder.
inline constexpr Name 分组框2 = "分组框2";
inline constexpr Name 单选框新闻标题 = "单选框新闻标题";
inline constexpr Name 单选框随机一句 = "单选框随机一句";
inline constexpr Name 编辑框保存文件夹 = "编辑框保存文件夹";
inline constexpr Name 按钮选择文件夹 = "按钮选择文件夹";
inline constexpr Name 编辑框文件扩展名 = "编辑框文件扩展名";

// The main window: how many addresses a run collects at once (a setting of this build's
// own, placed where the first step's group has room).
inline constexpr Name 标签同时采集地址数 = "标签同时采集地址数";
inline constexpr Name 编辑框同时采集地址数 = "编辑框同时采集地址数";

// The main window: only new comments, and forgetting what was harvested (settings of this
// build's own, placed between the second step's group and the preview box).
inline constexpr Name 选择框只采集新评论 = "选择框只采集新评论";
inline constexpr Name 按钮清空采集记录 = "按钮清空采集记录";

// The main window: preview and status.
inline constexpr Name 选择框预览 = "选择框预览";
inline constexpr Name 状态条 = "状态条";

// The address collector window.
inline constexpr Name 单选框按栏目 = "单选框按栏目";
inline constexpr Name 编辑框采集页数 = "编辑框采集页数";
inline constexpr Name 单选框时政 = "单选框时政";
inline constexpr Name 单选框社会 = "单选框社会";
inline constexpr Name 单选框花边 = "单选框花边";
inline constexpr Name 单选框周边 = "单选框周边";
inline constexpr Name 单选框各地 = "单选框各地";
inline constexpr Name 单选框奇闻 = "单选框奇闻";
inline constexpr Name 单选框时事 = "单选框时事";
inline constexpr Name 单选框军情 = "单选框军情";
inline constexpr Name 单选框按递增 = "单选框按递增";
inline constexpr Name 组合框地址模板 = "组合框地址模板";
inline constexpr Name 编辑框最小 = "编辑框最小";
inline constexpr Name 编辑框最大 = "编辑框最大";
inline constexpr Name 编辑框保存文件 = "编辑框保存文件";
inline constexpr Name 按钮选择 = "按钮选择";
inline constexpr Name 通用对话框1 = "通用对话框1";

// The text editor dialog.
inline constexpr Name 编辑框提示 = "编辑框提示";
inline constexpr Name 编辑框正文 = "编辑框正文";
inline constexpr Name 外形框 = "外形框";
inline constexpr Name 按钮确定 = "按钮确定";
inline constexpr Name 按钮取消 = "按钮取消";

} // namespace lilan::ctl
