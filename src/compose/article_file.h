// Writing an article into a new file, never over an existing one, and never half: the
// bytes go to a temporary file in the output folder first, which then takes the article's
// name in one step that refuses to replace anything. A kill at any moment leaves no article
// or a whole one; at worst a temporary file, plainly named as one, which the next article
// written into that folder removes.
#pragma once

#include <functional>
#include <string>

#include "app/form.h"
#include "text/text.h"

namespace lilan {

struct ArticleFileOutcome {
    bool written = false;
    Text path;                 // local text; the path written, or the one that failed
    int error = 0;             // errno of the failure
    bool claimRefused = false; // the watcher would not have the file take its name
};

// Told of an article just before and just after its file takes a name, so that a record of
// what went into it can be kept exactly once: a kill between the two leaves the claim,
// which the file's presence at that path, with those bytes, later settles.
struct PlacementWatch {
    // The article `bytes` is about to take `path`; false: it must not.
    std::function<bool(const Text& path, const Text& bytes)> claim;
    // Whether the file took the path last claimed.
    std::function<void(bool placed)> settle;
};

// Writes `bytes` to the first free path among folder/name.ext, folder/name1.ext, ... (folder
// and ext from the window's ctl::编辑框保存文件夹 and ctl::编辑框文件扩展名); a file,
// directory or link of that name counts as occupied. `name` must already be a sanitised file
// name; it is shortened at a character boundary where the file system's limit on the length
// of a name would refuse it. A failed or partial write leaves no file behind.
// Leftover temporary files of processes that have ended are removed from the folder the
// first time this process writes into it.
// The folder and the extension are read from the window for every name tried, since the
// window handles its events between two tries.
// With a `watch`, a name already taken is passed over before it is claimed, so that a claim
// is made for (nearly) every article once.
ArticleFileOutcome writeArticleFile(const Form& form, const Text& name, const Text& bytes,
                                    const PlacementWatch* watch = nullptr);

// `name` cut at a character boundary so that it and `suffix` together take at most `limit`
// as the file system counts (os::nameLength). Unchanged when even `suffix` alone does not fit.
Text fitNameComponent(const Text& name, const Text& suffix, size_t limit);

// How a finished temporary file takes its name without replacing what is there. The file
// systems differ in what they offer; each way is tried after the one before is refused.
enum class PlacementWay {
    RenameNoReplace,   // renameat2 with RENAME_NOREPLACE: one step
    LinkThenUnlink,    // a second name, then the temporary one dropped
    ReserveThenRename, // the name reserved by an exclusive create, then renamed over
};

// Gives the file `temporary` the name `target` by `way`, falling back to the later ways where
// the file system lacks it. 0 on success, EEXIST when `target` is taken (file, folder or
// link), otherwise the errno of the failure; `temporary` stays where it was unless placed.
int placeWithoutReplacing(const std::string& temporary, const std::string& target,
                          PlacementWay way = PlacementWay::RenameNoReplace);

// The temporary files of this program are named "lilan-digest-temp-<pid>-XXXXXX.tmp".
bool isTemporaryArticleName(const std::string& name);
// Removes from `folder` (a file system path) the temporary files of processes that are no
// longer running; a live process's file is left alone. The number removed.
int removeLeftoverTemporaryFiles(const std::string& folder);

} // namespace lilan
