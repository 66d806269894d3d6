/*
 * Three constant tables tie each window control to a settings key, a kind and a starting form
 * text, and restoring and saving are both driven from them. The apply functions push form texts
 * and checked states into a form; the load functions read each row's key with the control's
 * current content as the default; the save functions write every row inside one
 * SettingsFile::Batch. Section names and fixed keys are converted to local text once, on first
 * use, and each table's key list is indexed in step with its row array.
 */
#include "config/saved_settings.h"

#include <cstdlib>
#include <vector>

#include "app/controls.h"
#include "os/system.h"
#include "text/encoding.h"
#include "web/hosts.h"

namespace lilan {
namespace {

using K = SettingKind;

// Load and save both walk rows in this order. A CheckedState row's key is the caption its formText
// gives the control, so changing that text strands the value stored under the old caption.
constexpr SettingRow kMainRows[] = {
    {ctl::编辑框等待, "等待", K::Text, "500", false},
    {ctl::编辑框组合数, "组合数", K::Text, "20", false},
    {ctl::编辑框头, "组合头", K::Text,
     "<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\" "
     "/>\r\n<title>网友对《#标题#》的评论</title>\r\n</head>\r\n<body>\r\n",
     false},
    {ctl::编辑框尾, "组合尾", K::Text, "</body>\r\n</html>", false},
    {ctl::编辑框模板, "组合模板", K::Text, "#所在地#网友<b>#昵称#</b>说：#评论#<br>\r\n", false},
    {ctl::选择框打乱, "打乱项目", K::Flag, "随机交换评论数据", true},
    {ctl::编辑框新闻地址, "新闻地址", K::Text, "文本文件，内容为一行一个的新闻地址", false},
    {ctl::单选框新闻标题, "新闻标题", K::CheckedState, "新闻标题", true},
    {ctl::单选框随机一句, "组合结果随机一句", K::CheckedState, "组合结果随机一句", false},
    {ctl::编辑框保存文件夹, "保存文件夹", K::Text, "生成好的文章保存到的目录，后面是文件扩展名", false},
    {ctl::编辑框文件扩展名, "文件扩展名", K::Text, "htm", false},
    {ctl::选择框自动去除网址, "自动去除网址", K::CheckedState, "自动去除网址", true},
    {ctl::选择框自动去除标签, "自动去除网页标签", K::CheckedState, "自动去除网页标签", false},
    {ctl::选择框替换, "自定义替换：", K::CheckedState, "自定义替换：", true},
    {ctl::选择框忽略大小写, "忽略大小写", K::CheckedState, "忽略大小写", false},
    {ctl::选择框正则, "使用正则表达式替换", K::CheckedState, "使用正则表达式替换", false},
    {ctl::编辑框匹配式, "匹配式", K::Text, "字符1|字符2|字符3", false},
    {ctl::编辑框替换式, "替换式", K::Text, "新字符1|新字符2|新字符3", false},
    {ctl::选择框预览, "仅信息框预览采集效果", K::CheckedState, "仅信息框预览采集效果", false},
    {ctl::编辑框页数, "页数", K::Text, "全部", false},
    {ctl::编辑框评论最少字数, "评论最少字数", K::Text, "5", false},
};

// 1 collects one address after the other, as the program always did; every comment is
// taken, as it always was, until only new ones are asked for.
constexpr SettingRow kExtensionRows[] = {
    {ctl::编辑框同时采集地址数, "同时采集地址数", K::Text, "1", false},
    {ctl::选择框只采集新评论, "只采集新评论", K::CheckedState, "只采集新评论", false},
};

// The two rows with a nullptr form text get their values from applyCollectorFormDefaults, which
// computes them at run time.
constexpr SettingRow kCollectorRows[] = {
    {ctl::编辑框采集页数, "最多页数", K::Text, "80", false},
    {ctl::单选框周边, "周边扫描", K::CheckedState, "周边扫描", false},
    {ctl::单选框军情, "国内军情", K::CheckedState, "国内军情", false},
    {ctl::单选框时事, "国际时事", K::CheckedState, "国际时事", false},
    {ctl::单选框花边, "国际花边", K::CheckedState, "国际花边", false},
    {ctl::单选框奇闻, "奇闻趣事", K::CheckedState, "奇闻趣事", false},
    {ctl::单选框社会, "社会万象", K::CheckedState, "社会万象", false},
    {ctl::单选框时政, "时政新闻", K::CheckedState, "时政新闻", true},
    {ctl::单选框各地, "各地新闻", K::CheckedState, "各地新闻", false},
    {ctl::编辑框保存文件, "保存文件", K::Text, nullptr, false},
    {ctl::单选框按栏目, "按栏目", K::CheckedState, "按栏目", true},
    {ctl::单选框按递增, "按递增", K::CheckedState, "按递增", false},
    {ctl::组合框地址模板, "地址模板", K::Text, nullptr, false},
    {ctl::编辑框最小, "最小值", K::Text, "1", false},
    {ctl::编辑框最大, "最大值", K::Text, "300", false},
};

// A table's section and fixed keys in local text, converted once.
struct LocalTable {
    Text section;
    // keys[i] is the key of rows[i]; the two sequences always have the same length.
    std::vector<Text> keys;
};

// Each row's key is converted even for CheckedState rows, whose stored key is in fact read from
// the form's caption.
LocalTable makeLocalTable(const char* section, std::span<const SettingRow> rows) {
    LocalTable table{local(section), {}};
    for (const SettingRow& row : rows)
        table.keys.push_back(local(row.key));
    return table;
}

const LocalTable& mainTable() {
    // Built on the first call only; later calls return the same converted table.
    static const LocalTable table = makeLocalTable(kMainSection, kMainRows);
    return table;
}

const LocalTable& extensionTable() {
    static const LocalTable table = makeLocalTable(kExtensionSection, kExtensionRows);
    return table;
}

const LocalTable& collectorTable() {
    static const LocalTable table = makeLocalTable(kCollectorSection, kCollectorRows);
    return table;
}

void applyRows(Form& form, std::span<const SettingRow> rows) {
    for (const SettingRow& row : rows) {
        // A nullptr form text leaves the control's text untouched.
        if (row.formText) form.setText(row.control, local(row.formText));
        // Text rows carry no checked state, so only Flag and CheckedState rows set one.
        if (row.kind != SettingKind::Text) form.setChecked(row.control, row.formChecked);
    }
}

// The section is selected again before every row: an event handled inside a read or write
// may run the other window's save, which selects its own section.
void loadRows(SettingsFile& file, Form& form, std::span<const SettingRow> rows, const LocalTable& table) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SettingRow& row = rows[i];
        file.setSection(table.section);
        switch (row.kind) {
        case SettingKind::Text:
            // The control's current text is the default, so a missing key or an empty stored value
            // leaves the control unchanged.
            form.setText(row.control, file.readText(table.keys[i], form.text(row.control)));
            break;
        case SettingKind::Flag:
            form.setChecked(row.control, file.readBool(table.keys[i], form.isChecked(row.control)));
            break;
        // The key is the control's caption as it reads at this moment, not table.keys[i].
        case SettingKind::CheckedState: file.loadCheckedState(form, row.control); break;
        }
    }
}

// The caller holds a SettingsFile::Batch, so that a window's save replaces the file once.
bool saveRows(SettingsFile& file, Form& form, std::span<const SettingRow> rows, const LocalTable& table) {
    bool allWritten = true;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SettingRow& row = rows[i];
        file.setSection(table.section);
        bool written = false;
        switch (row.kind) {
        case SettingKind::Text: written = file.writeText(table.keys[i], form.text(row.control)); break;
        case SettingKind::Flag: written = file.writeBool(table.keys[i], form.isChecked(row.control)); break;
        case SettingKind::CheckedState: written = file.saveCheckedState(form, row.control); break;
        }
        // A failed row does not stop the loop, so every later row still reaches the memory copy;
        // any single failure makes the result false.
        allWritten = allWritten && written;
    }
    return allWritten;
}

} // namespace

std::span<const SettingRow> mainSettingRows() {
    return kMainRows;
}

std::span<const SettingRow> extensionSettingRows() {
    return kExtensionRows;
}

std::span<const SettingRow> collectorSettingRows() {
    return kCollectorRows;
}

Text collectorOutputFileDefault() {
    std::string folder = os::homeFolder();
    // For example, "/home/a" becomes "/home/a/". An empty home folder yields a bare file name,
    // relative to the current folder.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return fromUtf8(folder + "新闻地址.txt");
}

Text collectorAddressTemplateDefault() {
    return Text(CommentServiceBase) + local("#递增#");
}

void applyMainFormDefaults(Form& form) {
    applyRows(form, kMainRows);
    applyRows(form, kExtensionRows);
}

void applyCollectorFormDefaults(Form& form) {
    applyRows(form, kCollectorRows);
    // These overwrite nothing set by applyRows, whose rows for these two controls have no form
    // text.
    form.setText(ctl::编辑框保存文件, collectorOutputFileDefault());
    form.setText(ctl::组合框地址模板, collectorAddressTemplateDefault());
}

void loadMainSettings(SettingsFile& file, Form& form) {
    loadRows(file, form, kMainRows, mainTable());
    // Extension rows are read after main rows; their own section keeps the main section's keys
    // untouched.
    loadRows(file, form, kExtensionRows, extensionTable());
}

void loadCollectorSettings(SettingsFile& file, Form& form) {
    loadRows(file, form, kCollectorRows, collectorTable());
}

// One save replaces the file once, whole: a window's thirty-odd keys cost one flush to the
// disk, and a failure leaves the file of the last save.
bool saveMainSettings(SettingsFile& file, Form& form) {
    // The batch raises the file's batch depth, so each row's write changes only the memory copy
    // until commit.
    SettingsFile::Batch save(file);
    const bool main = saveRows(file, form, kMainRows, mainTable());
    const bool extension = saveRows(file, form, kExtensionRows, extensionTable());
    // commit() is evaluated first, so the file is replaced even when some row failed;
    // short-circuiting could otherwise skip it.
    return save.commit() && main && extension;
}

bool saveCollectorSettings(SettingsFile& file, Form& form) {
    SettingsFile::Batch save(file);
    const bool written = saveRows(file, form, kCollectorRows, collectorTable());
    // As in saveMainSettings, commit() runs before the row result is consulted, so the flush
    // always happens.
    return save.commit() && written;
}

} // namespace lilan
