#include "forms/pictures.h"

#include <map>
#include <utility>

#include <sys/stat.h>

#include <wx/image.h>
#include <wx/log.h>

namespace {

struct FileIdentity
{
    dev_t device;
    ino_t inode;
    bool operator<(const FileIdentity& other) const
    {
        return std::make_pair(device, inode) < std::make_pair(other.device, other.inode);
    }
};

struct ReadPicture
{
    off_t size;
    timespec changed;
    wxBitmap bitmap;
};

bool sameVersion(const ReadPicture& read, const struct stat& now)
{
    return read.size == now.st_size && read.changed.tv_sec == now.st_mtim.tv_sec &&
        read.changed.tv_nsec == now.st_mtim.tv_nsec;
}

}  // namespace

wxBitmap loadPicture(const wxString& path)
{
    // Keyed by the file itself, so the many temporary data folders of the window tests, which link to one
    // picture folder, share their entries. Never destroyed: no bitmap may be released after the toolkit
    // has shut down.
    static auto* pictures = new std::map<FileIdentity, ReadPicture>;

    struct stat now;
    if (::stat(path.fn_str(), &now) != 0 || !S_ISREG(now.st_mode))
        return wxNullBitmap;
    const FileIdentity file {now.st_dev, now.st_ino};
    auto found = pictures->find(file);
    if (found != pictures->end() && sameVersion(found->second, now))
        return found->second.bitmap;

    wxBitmap bitmap;
    {
        wxLogNull quiet;
        // The pictures are PNG files, which the toolkit's own PNG reader decodes without the picture
        // loader's search for the format; any other kind of file goes to that loader.
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
            wxImage::AddHandler(new wxPNGHandler);
        wxImage image;
        if (image.LoadFile(path, wxBITMAP_TYPE_PNG))
            bitmap = wxBitmap(image);
        else
            bitmap.LoadFile(path, wxBITMAP_TYPE_ANY);
    }
    (*pictures)[file] = ReadPicture {now.st_size, now.st_mtim, bitmap};
    return bitmap;
}
