// A build tool of the Windows build, compiled for the build machine: writes the program's
// dialogs, menu, strings, icon and logo, as resources.cpp and logo.cpp hold them, into a
// resource script for the resource compiler, with the icon file (.ico) and the bitmap file
// (.bmp) it names. So the Windows program carries the very templates the other builds use.
// Usage: resource_script OUTPUT_DIRECTORY   (writes window.rc, main.ico and logo.bmp there)
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "res/resource.h"
#include "res/resources.h"

namespace {

using namespace vantrel;
using namespace vantrel::dialog;

// The resources by id, as resource.h numbers them.
constexpr int kDialogs[] = {res::IDD_ABOUTBOX, res::IDD_BOOTLOADER_DIALOG};
// A resource reaches the script only if its id is listed in these arrays. A listed dialog, menu,
// icon or bitmap that the lookup does not know stops the run through Found; an unknown string id
// gives an empty text instead.
constexpr int kMenus[] = {res::IDR_MENU};
constexpr int kStrings[] = {res::IDS_ABOUTBOX};
constexpr int kIcons[] = {res::IDR_MAINFRAME};
constexpr int kBitmaps[] = {res::IDB_LOGO};

// A text in the script's quotes: quotes doubled, line breaks and backslashes escaped.
std::string Quoted(std::string_view text) {
    // A raw line break or a single quote would end the literal early. Other bytes pass unchanged,
    // which suits UTF-8 because the script declares that code page. For example, a text of a,
    // quote, b comes out with two quotes between the letters.
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += "\"\"";
        else if (c == '\\')
            quoted += "\\\\";
        else if (c == '\n')
            quoted += "\\n";
        else
            quoted += c;
    }
    return quoted + '"';
}

// An empty list becomes 0, so the style field of a statement is never left blank.
std::string Join(const std::vector<std::string>& parts) {
    std::string joined;
    for (const auto& part : parts) joined += (joined.empty() ? "" : " | ") + part;
    return joined.empty() ? "0" : joined;
}

// Little-endian bytes of the icon and bitmap files.
class Bytes {
public:
    // Keeps the low 8 bits alone, which lets U16 and U32 pass shifted values without masking each
    // byte.
    void U8(unsigned value) { data_.push_back(static_cast<char>(value & 0xFF)); }
    // Low byte first: 0x1234 is stored as 34 12.
    void U16(unsigned value) {
        U8(value);
        U8(value >> 8);
    }
    void U32(std::uint32_t value) {
        U16(value & 0xFFFF);
        U16(value >> 16);
    }
    void Append(const Bytes& other) { data_ += other.data_; }
    std::size_t Size() const { return data_.size(); }
    // Binary mode keeps Windows from expanding each 0x0A byte to two, which would shift the
    // offsets. The check after the write also catches a failed open, as the stream stays in its
    // failed state.
    void Save(const std::string& path) const {
        std::ofstream out(path, std::ios::binary);
        out << data_;
        if (!out) throw std::runtime_error("cannot write " + path);
    }

private:
    std::string data_;
};

// Writes the 40-byte BITMAPINFOHEADER shared by the bitmap file and the icon pictures. A positive
// height means that rows follow from the bottom up, as both callers write them.
void InfoHeader(Bytes& out, int width, int height, int bitCount, std::uint32_t imageSize) {
    out.U32(40);
    out.U32(static_cast<std::uint32_t>(width));
    out.U32(static_cast<std::uint32_t>(height));
    out.U16(1);
    out.U16(static_cast<unsigned>(bitCount));
    out.U32(0);  // no compression
    out.U32(imageSize);
    out.U32(0);
    out.U32(0);
    out.U32(0);  // every colour of the palette
    out.U32(0);
}

// Rows are padded to a multiple of 4 bytes. A 24-bit row of 150 pixels has 3600 bits, so (3600 +
// 31) / 32 = 113 words, or 452 bytes; a 1-bit row of 16 pixels still takes 4.
std::uint32_t RowBytes(int width, int bitCount) {
    return static_cast<std::uint32_t>((width * bitCount + 31) / 32 * 4);
}

// One XPM picture as 16 colours: a palette of its colours (black first, for the transparent
// pixels) and a palette index a pixel, rows from the top; -1 marks a transparent pixel.
struct IndexedImage {
    int width = 0;
    int height = 0;
    // Slot 0 is black from the start. Transparent pixels are written with this index, since the
    // mask combines them with the background and a colour other than black would disturb it.
    std::vector<std::uint32_t> palette{0};  // 0xRRGGBB
    std::vector<int> pixels;
};

// Reads the strings in XPM order: the header, one line a colour, then one string a pixel row.
IndexedImage ReadXpm(const IconImage& image) {
    IndexedImage indexed;
    int colours = 0;
    int charsPerPixel = 0;
    std::istringstream header(image.xpm[0]);
    header >> indexed.width >> indexed.height >> colours >> charsPerPixel;
    // One character a pixel is required because the colour map is keyed by a single char and a
    // column is taken as a pixel. A header that cannot be parsed leaves zeros and fails here too.
    if (indexed.width != image.width || indexed.height != image.height || charsPerPixel != 1) {
        throw std::runtime_error("an icon picture's XPM header does not match its size");
    }
    std::map<char, int> index;
    for (int c = 1; c <= colours; ++c) {
        std::string_view line = image.xpm[static_cast<std::size_t>(c)];
        // Takes what follows the last space: None, or a value such as #008000, whose leading # is
        // dropped before the hexadecimal conversion.
        std::string_view value = line.substr(line.rfind(' ') + 1);
        if (value == "None") {
            index[line[0]] = -1;
            continue;
        }
        const auto rgb =
            static_cast<std::uint32_t>(std::stoul(std::string(value.substr(1)), nullptr, 16));
        // Equal colours share a slot, so a black entry in the picture finds slot 0 rather than
        // adding a second black.
        std::size_t slot = 0;
        while (slot < indexed.palette.size() && indexed.palette[slot] != rgb) ++slot;
        if (slot == indexed.palette.size()) indexed.palette.push_back(rgb);
        index[line[0]] = static_cast<int>(slot);
    }
    if (indexed.palette.size() > 16)
        throw std::runtime_error("an icon picture has over 16 colours");
    // A 4-bit picture whose header gives 0 colours used must carry the full 16 palette entries, so
    // the rest is filled with black.
    indexed.palette.resize(16, 0);
    for (int y = 0; y < indexed.height; ++y) {
        // Pixel rows start after the header and the colour lines: with 8 colours, row 0 is string
        // 9.
        std::string_view row = image.xpm[static_cast<std::size_t>(colours + 1 + y)];
        // Both at calls throw, on a row shorter than the width and on a character that no colour
        // line defines.
        for (int x = 0; x < indexed.width; ++x)
            indexed.pixels.push_back(index.at(row.at(static_cast<std::size_t>(x))));
    }
    return indexed;
}

// One picture of an icon file: header, palette, colour rows and mask rows, from the bottom.
Bytes IconPicture(const IndexedImage& image) {
    const std::uint32_t colourRow = RowBytes(image.width, 4);
    const std::uint32_t maskRow = RowBytes(image.width, 1);
    Bytes out;
    // An icon picture's header counts the colour rows and the mask rows together, hence twice the
    // height.
    InfoHeader(out, image.width, 2 * image.height, 4,
               (colourRow + maskRow) * static_cast<std::uint32_t>(image.height));
    // Palette entries are stored as blue, green, red and a zero byte.
    for (std::uint32_t rgb : image.palette) {
        out.U8(rgb & 0xFF);
        out.U8((rgb >> 8) & 0xFF);
        out.U8((rgb >> 16) & 0xFF);
        out.U8(0);
    }
    auto at = [&image](int x, int y) {
        return image.pixels[static_cast<std::size_t>(y * image.width + x)];
    };
    for (int y = image.height - 1; y >= 0; --y) {
        for (std::uint32_t byte = 0; byte < colourRow; ++byte) {
            unsigned value = 0;
            for (int half = 0; half < 2; ++half) {
                const int x = static_cast<int>(byte) * 2 + half;
                const int pixel = x < image.width ? at(x, y) : 0;
                // The left pixel goes in the high half: indexes 0 and 5 give 0x05. Columns past
                // the width and transparent pixels become 0.
                value = value << 4 | static_cast<unsigned>(pixel < 0 ? 0 : pixel);
            }
            out.U8(value);
        }
    }
    // In the mask a 1 bit means transparent, with the leftmost pixel in the highest bit. A row of
    // 13 transparent, 6 opaque and 13 transparent pixels gives FF F8 1F FF. Padding bits stay 0.
    for (int y = image.height - 1; y >= 0; --y) {
        for (std::uint32_t byte = 0; byte < maskRow; ++byte) {
            unsigned value = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const int x = static_cast<int>(byte) * 8 + bit;
                value = value << 1 | ((x < image.width && at(x, y) < 0) ? 1u : 0u);
            }
            out.U8(value);
        }
    }
    return out;
}

void WriteIcon(const IconResource& icon, const std::string& path) {
    std::vector<IndexedImage> images;
    for (const auto& image : icon.images) images.push_back(ReadXpm(image));
    Bytes file;
    file.U16(0);
    file.U16(1);  // an icon
    file.U16(static_cast<unsigned>(images.size()));
    // Picture data starts after the 6-byte header and one 16-byte entry a picture. With two
    // pictures the first starts at 38; a 32 x 32 one takes 40 + 64 + 32 * (16 + 4) = 744 bytes, so
    // the second starts at 782.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    std::vector<Bytes> pictures;
    for (const auto& image : images) {
        pictures.push_back(IconPicture(image));
        file.U8(static_cast<unsigned>(image.width));
        file.U8(static_cast<unsigned>(image.height));
        file.U8(16);  // colours
        file.U8(0);
        file.U16(1);  // planes
        file.U16(4);  // bits a pixel
        file.U32(static_cast<std::uint32_t>(pictures.back().Size()));
        file.U32(offset);
        offset += static_cast<std::uint32_t>(pictures.back().Size());
    }
    // The pictures must follow in the order of their entries, since the offsets were summed that
    // way.
    for (const auto& picture : pictures) file.Append(picture);
    file.Save(path);
}

void WriteBitmap(const BitmapResource& bitmap, const std::string& path) {
    const auto pixels = bitmap.pixels();
    // The loop below indexes the pixels unchecked, so a wrong size has to stop here.
    if (pixels.size() != static_cast<std::size_t>(bitmap.width * bitmap.height * 3)) {
        throw std::runtime_error("the bitmap's pixels do not match its size");
    }
    const std::uint32_t row = RowBytes(bitmap.width, 24);
    const std::uint32_t imageSize = row * static_cast<std::uint32_t>(bitmap.height);
    Bytes file;
    file.U8('B');
    file.U8('M');
    // The whole file's size: 14 bytes of file header, 40 of info header and the padded rows. For
    // 150 x 53 that is 54 + 452 * 53 = 24010.
    file.U32(14 + 40 + imageSize);
    file.U32(0);
    file.U32(14 + 40);
    InfoHeader(file, bitmap.width, bitmap.height, 24, imageSize);
    // The source has its rows from the top and red first; the file wants them from the bottom and
    // blue first.
    for (int y = bitmap.height - 1; y >= 0; --y) {
        for (int x = 0; x < bitmap.width; ++x) {
            const std::size_t at = static_cast<std::size_t>((y * bitmap.width + x) * 3);
            file.U8(pixels[at + 2]);
            file.U8(pixels[at + 1]);
            file.U8(pixels[at]);
        }
        // Fills the row up to its padded length: 450 bytes of pixels get 2 zeros at a width of
        // 150.
        for (std::uint32_t pad = static_cast<std::uint32_t>(bitmap.width) * 3; pad < row; ++pad)
            file.U8(0);
    }
    file.Save(path);
}

std::vector<std::string> WindowStyles(std::uint32_t style) {
    // Dialogs are placed in the middle of the screen, and shown when their modal run begins.
    std::vector<std::string> styles = {"DS_SETFONT", "DS_CENTER", "WS_POPUP"};
    if ((style & kWindowModalFrame) != 0) styles.push_back("DS_MODALFRAME");
    if ((style & kWindowCaption) != 0) styles.push_back("WS_CAPTION");
    if ((style & kWindowSystemMenu) != 0) styles.push_back("WS_SYSMENU");
    if ((style & kWindowMinimizeBox) != 0) styles.push_back("WS_MINIMIZEBOX");
    if ((style & kWindowMaximizeBox) != 0) styles.push_back("WS_MAXIMIZEBOX");
    return styles;
}

// The control's line: class, styles and extended styles by kind and style flags.
std::string ControlLine(const ControlTemplate& control) {
    std::string text = Quoted(control.text);
    std::string windowClass;
    std::vector<std::string> styles = {"WS_CHILD", "WS_VISIBLE"};
    switch (control.kind) {
        case ControlKind::StaticText:
            windowClass = "Static";
            styles.push_back(control.align == TextAlign::Centre  ? "SS_CENTER"
                             : control.align == TextAlign::Right ? "SS_RIGHT"
                                                                 : "SS_LEFT");
            // Texts show as set (a file name with '&' too), never as mnemonics.
            styles.push_back("SS_NOPREFIX");
            break;
        case ControlKind::DropDownList:
            windowClass = "ComboBox";
            // For this class the template height covers the opened list, not just the closed box.
            // The list's entries are not part of the line, so the program has to fill them in when
            // it runs.
            styles.push_back("CBS_DROPDOWNLIST");
            break;
        case ControlKind::PushButton:
            windowClass = "Button";
            styles.push_back((control.style & kStyleDefaultButton) != 0 ? "BS_DEFPUSHBUTTON"
                                                                        : "BS_PUSHBUTTON");
            break;
        case ControlKind::ProgressBar:
            // This class belongs to the common controls library, which must be loaded before the
            // dialog is created.
            windowClass = "msctls_progress32";
            break;
        case ControlKind::Bitmap:
            windowClass = "Static";
            styles.push_back("SS_BITMAP");
            // The text field carries the bitmap's resource number, unquoted, in place of a
            // caption. A control of this kind must therefore have its bitmap set.
            text = std::to_string(control.bitmap->id);
            break;
    }
    // These flags combine freely with every kind. kStyleFollowsProgress and kStyleBlinks have no
    // window style here and leave no trace in the script.
    if ((control.style & kStyleSunken) != 0) styles.push_back("SS_SUNKEN");
    if ((control.style & kStyleGroup) != 0) styles.push_back("WS_GROUP");
    if ((control.style & kStyleTabStop) != 0) styles.push_back("WS_TABSTOP");
    if ((control.style & kStyleDisabled) != 0) styles.push_back("WS_DISABLED");
    if ((control.style & kStyleVScroll) != 0) styles.push_back("WS_VSCROLL");
    if ((control.style & kStyleBorder) != 0) styles.push_back("WS_BORDER");
    std::ostringstream line;
    line << "    CONTROL " << text << ", " << control.id << ", " << Quoted(windowClass) << ", "
         << Join(styles) << ", " << control.x << ", " << control.y << ", " << control.cx << ", "
         << control.cy;
    // The extended style is the optional field after the four coordinates, so it cannot join the
    // list above.
    if ((control.style & kStyleClientEdge) != 0) line << ", WS_EX_CLIENTEDGE";
    return line.str();
}

// DIALOGEX rather than DIALOG is needed for the weight, italic and charset fields of the FONT
// line. The position is 0, 0 because DS_CENTER places the window.
void WriteDialog(std::ostream& rc, const DialogTemplate& dialog) {
    rc << dialog.id << " DIALOGEX 0, 0, " << dialog.cx << ", " << dialog.cy << "\n"
       << "STYLE " << Join(WindowStyles(dialog.style)) << "\n";
    // An extended style has its own statement, which is why WindowStyles leaves this flag out.
    if ((dialog.style & kWindowAppWindow) != 0) rc << "EXSTYLE WS_EX_APPWINDOW\n";
    rc << "CAPTION " << Quoted(dialog.caption) << "\n";
    if (dialog.menu != nullptr) rc << "MENU " << dialog.menu->id << "\n";
    rc << "FONT " << dialog.font.pointSize << ", " << Quoted(dialog.font.face) << ", "
       << dialog.font.weight << ", " << (dialog.font.italic ? 1 : 0) << ", " << dialog.font.charset
       << "\nBEGIN\n";
    for (const auto& control : dialog.controls) rc << ControlLine(control) << "\n";
    rc << "END\n\n";
}

void WriteMenu(std::ostream& rc, const MenuTemplate& menu) {
    rc << menu.id << " MENU\nBEGIN\n";
    for (const auto& popup : menu.popups) {
        // HELP is the script's word for an entry set at the right end of the menu bar.
        rc << "    POPUP " << Quoted(popup.text) << (popup.rightJustified ? ", HELP" : "")
           << "\n    BEGIN\n";
        for (const auto& item : popup.items) {
            rc << "        MENUITEM " << Quoted(item.text) << ", " << item.commandId
               << (item.rightJustified ? ", HELP" : "") << "\n";
        }
        rc << "    END\n";
    }
    rc << "END\n\n";
}

// Turns a lookup's null into an exception that names the id, so the tool fails instead of leaving
// a resource out.
template <class T>
const T& Found(const T* resource, int id) {
    if (resource == nullptr) throw std::runtime_error("no resource " + std::to_string(id));
    return *resource;
}

// Collects the script in memory and writes it last, so a failure in an icon or bitmap leaves no
// new window.rc behind. The output directory must exist already, as opening a file does not create
// it.
void Write(const std::string& directory) {
    std::ostringstream rc;
    rc << "// Written by resource_script from the resources of src/res: edit those, not this.\n"
       << "#pragma code_page(65001)\n#include <winresrc.h>\n\n";
    for (int id : kDialogs) WriteDialog(rc, Found(res::FindDialog(id), id));
    for (int id : kMenus) WriteMenu(rc, Found(res::FindMenu(id), id));
    rc << "STRINGTABLE\nBEGIN\n";
    for (int id : kStrings) rc << "    " << id << ", " << Quoted(res::LoadString(id)) << "\n";
    rc << "END\n\n";
    for (int id : kIcons) {
        // The id is part of the name, giving icon131.ico. Quoted then doubles the backslashes of a
        // Windows path in the script.
        const std::string file = directory + "/icon" + std::to_string(id) + ".ico";
        WriteIcon(Found(res::FindIcon(id), id), file);
        rc << id << " ICON " << Quoted(file) << "\n";
    }
    for (int id : kBitmaps) {
        const std::string file = directory + "/bitmap" + std::to_string(id) + ".bmp";
        WriteBitmap(Found(res::FindBitmap(id), id), file);
        rc << id << " BITMAP " << Quoted(file) << "\n";
    }
    std::ofstream out(directory + "/window.rc");
    out << rc.str();
    if (!out) throw std::runtime_error("cannot write " + directory + "/window.rc");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: resource_script OUTPUT_DIRECTORY\n";
        return 2;
    }
    // Failures from parsing and writing alike arrive here as exceptions; the exit code of 1 lets
    // the calling build step stop.
    try {
        Write(argv[1]);
    } catch (const std::exception& error) {
        std::cerr << "resource_script: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
