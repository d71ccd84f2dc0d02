/*
 * Holds the attributes in use and the stored sets for monochrome and colour display. load_colours
 * fills only the stored sets, and select_colour_set then copies the one for the video mode into
 * colours, so the two are called in that order. Saving joins the live attributes with the stored
 * set of the other mode. A stamp of the file, renewed by each load that locates it and by each
 * save, shows whether it has changed since.
 */
#include "screen/colours.h"

#include <string>

#include "store/colour_file.h"
#include "store/file_stamp.h"
#include "term/console.h"

namespace tulvo {

ColourScheme colours{0, 0, 0, 0};
StoredColours stored_colours = builtin_colours;

namespace {
// The colour file as this program last read or wrote it.
FileStamp colour_file_stamp;
}  // namespace

VideoMode get_video_mode() { return console().video_mode(); }

// Overwrites all four live attributes, so choices not yet saved are lost.
void select_colour_set(VideoMode video_mode) {
    const StoredColours& s = stored_colours;
    if (video_mode == VideoMode::monochrome) {
        colours.attr_normal = s.MNORM;
        colours.attr_highlight = s.MREVR;
        colours.attr_popup = s.MPNORM;
        colours.attr_popup_highlight = s.MPREVR;
    } else {
        colours.attr_normal = s.CNORM;
        colours.attr_highlight = s.CREVR;
        colours.attr_popup = s.CPNORM;
        colours.attr_popup_highlight = s.CPREVR;
    }
}

FileResult load_colours(const DataDir& dir) {
    // The order of these pointers is the byte order of the file and must match the one
    // save_colours writes.
    uint8_t* fields[] = {&stored_colours.MNORM, &stored_colours.MREVR, &stored_colours.MPNORM, &stored_colours.MPREVR,
                         &stored_colours.CNORM, &stored_colours.CREVR, &stored_colours.CPNORM, &stored_colours.CPREVR};
    // Located once: a data directory without the file (in any case) is then
    // not listed again for the stamp, nor for a read that would only fail.
    std::string path;
    FileResult located = locate_colour_file(dir, path);
    // A failed lookup returns before the stamp or any stored value is touched.
    if (!located) return located;
    // The stamp is taken before the read: if another program writes in between, the old stamp no
    // longer matches and the next check reads the file again.
    colour_file_stamp = path.empty() ? FileStamp{} : stamp_file(path);
    if (path.empty()) return FileStatus::failed;
    uint8_t bytes[colour_file_size];
    int count = 0;
    FileResult result = read_colour_file_at(path, bytes, count);
    // Only the bytes read are replaced; with a count of 4 the monochrome set changes and the
    // colour set stays.
    for (int i = 0; i < count; ++i) *fields[i] = bytes[i];
    return result;
}

bool save_colours(const DataDir& dir) {
    const StoredColours& s = stored_colours;
    const ColourScheme& c = colours;
    uint8_t bytes[8];
    // Only the current mode's half comes from the live attributes. In colour mode bytes 0-3 are
    // the stored monochrome set, so saving does not disturb it.
    if (get_video_mode() == VideoMode::monochrome) {
        const uint8_t out[8] = {c.attr_normal, c.attr_highlight, c.attr_popup, c.attr_popup_highlight,
                                s.CNORM,       s.CREVR,          s.CPNORM,     s.CPREVR};
        for (int i = 0; i < 8; ++i) bytes[i] = out[i];
    } else {
        const uint8_t out[8] = {s.MNORM,       s.MREVR,          s.MPNORM,     s.MPREVR,
                                c.attr_normal, c.attr_highlight, c.attr_popup, c.attr_popup_highlight};
        for (int i = 0; i < 8; ++i) bytes[i] = out[i];
    }
    const bool ok = write_colour_file(dir, bytes) == FileStatus::ok;
    // Stamped again so that this program's own save is not taken for another's change.
    colour_file_stamp = stamp_data_file(dir, colour_file_name);
    return ok;
}

void reload_colours_if_changed(const DataDir& dir) {
    std::string path;
    const FileStamp now = !locate_colour_file(dir, path) ? stamp_data_file(dir, colour_file_name)
                          : path.empty()                 ? FileStamp{}
                                                         : stamp_file(path);
    if (now == colour_file_stamp) return;
    load_colours(dir);
    select_colour_set(get_video_mode());
}

void reset_colours() {
    colours = ColourScheme{0, 0, 0, 0};
    stored_colours = builtin_colours;
    colour_file_stamp = FileStamp{};
}

}  // namespace tulvo
