#!/usr/bin/env python3
"""Draws every button, menu and status picture under data/images/.

Needs ImageMagick's convert and the WenQuanYi Micro Hei font (Latin and CJK
glyphs in one face). The pictures are committed, so a normal build never runs
this; run it again after changing a wording or a colour:

    python3 tools/make_pictures.py

Output is byte-for-byte repeatable: no timestamps, no other metadata.
"""

import os
import subprocess
import sys

CONVERT = "/usr/bin/convert"
FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
IMAGES = os.path.join(ROOT, "data", "images")

# Action buttons: one size for all, so the grid-bag cells line up.
BUTTON_W, BUTTON_H, BUTTON_RADIUS = 180, 40, 8
BUTTON_TEXT_PX, BUTTON_TEXT_MIN_PX, BUTTON_TEXT_MARGIN = 16, 11, 12

# Menu buttons: the menu panel is 200 px wide with a 5 px border on each side.
MENU_W, MENU_H, MENU_RADIUS = 188, 56, 6
MENU_TEXT_PX, MENU_TEXT_MIN_PX = 17, 11
MENU_ICON_X, MENU_ICON_SIZE, MENU_TEXT_X = 16, 24, 52
MENU_ACCENT_W = 6

ICON_SIZE = 32
LOGO_SIZE = 120
ICON_SIZE = 128


def rgb(r, g, b):
    return "rgb(%d,%d,%d)" % (r, g, b)


WHITE = rgb(255, 255, 255)

# Blue-grey for ordinary actions, red for the ones that stop, end or delete.
BUTTON_FILL = rgb(52, 73, 94)
BUTTON_EDGE = rgb(98, 122, 148)
DANGER_FILL = rgb(192, 57, 43)
DANGER_EDGE = rgb(226, 104, 90)

MENU_NORMAL_FILL = rgb(216, 217, 226)
MENU_NORMAL_TEXT = rgb(44, 62, 80)
MENU_NORMAL_ICON = rgb(52, 73, 94)
MENU_OVER_FILL = rgb(236, 241, 255)
MENU_OVER_EDGE = rgb(150, 176, 255)
MENU_OVER_TEXT = rgb(24, 62, 190)
MENU_HIGH_FILL = rgb(41, 98, 255)
MENU_HIGH_ACCENT = rgb(255, 196, 0)

ONLINE_FILL = rgb(39, 174, 96)
OFFLINE_FILL = rgb(192, 57, 43)

LANGUAGES = ("EN", "TC", "SC")

MENU_TEXTS = {
    "scan": ("Scan", "掃描", "扫描"),
    "connection": ("Connection", "連接", "连接"),
    "profile": ("Profile", "預設", "配置文件"),
    "output": ("Output Option", "輸出", "输出"),
    "log": ("Log", "日誌", "日志"),
    "about": ("About", "關於", "关于"),
}
MENU_ORDER = ("scan", "connection", "profile", "output", "log", "about")

# (name, danger, (English, Traditional Chinese, Simplified Chinese))
BUTTONS = (
    ("button_start_session", False, ("Start Session", "開始連線", "开始连线")),
    ("button_end_session", True, ("End Session", "結束連線", "结束连线")),
    ("button_start_scan", False, ("Start Scan", "開始掃描", "开始扫描")),
    ("button_stop_scan", True, ("Stop Scan", "停止掃描", "停止扫描")),
    ("button_get_one_image", False, ("Get One Image", "取得單張影像", "获取单张图像")),
    ("button_get_all_image", False, ("Get All Images", "取得全部影像", "获取全部图像")),
    ("button_del_one_image", True, ("Delete One Image", "刪除單張影像", "删除单张图像")),
    ("button_del_all_image", True, ("Delete All Images", "刪除全部影像", "删除全部图像")),
    ("button_OK", False, ("OK", "確定", "确定")),
    ("button_scanner_status", False, ("Scanner Status", "掃描器狀態", "扫描仪状态")),
    ("button_scan_status", False, ("Scan Status", "掃描狀態", "扫描状态")),
    ("button_apply", False, ("Apply", "套用", "应用")),
    ("button_save", False, ("Save", "儲存", "保存")),
    ("button_cancel", False, ("Cancel", "取消", "取消")),
    ("button_scanner_log", False, ("Scanner Log", "掃描器日誌", "扫描仪日志")),
)

# Menu glyphs in MVG, drawn in a 24x24 box; "FILL" becomes the glyph colour.
MENU_ICONS = {
    # a page crossed by the scan line
    "scan": "fill none stroke-width 2 rectangle 5,2 19,22 "
            "stroke-width 2.5 line 1,12 23,12",
    # three linked nodes
    "connection": "fill none stroke-width 2 line 6,12 18,5 line 6,12 18,19 "
                  "fill FILL circle 6,12 6,15.5 circle 18,5 18,8 circle 18,19 18,22",
    # three sliders
    "profile": "fill none stroke-width 2 line 2,5 22,5 line 2,12 22,12 line 2,19 22,19 "
               "fill FILL circle 15,5 15,8 circle 7,12 7,15 circle 17,19 17,22",
    # a tray with an arrow into it
    "output": "fill none stroke-width 2 polyline 2,14 2,22 22,22 22,14 "
              "line 12,2 12,15 polyline 7,10 12,15 17,10",
    # a page with text lines
    "log": "fill none stroke-width 2 rectangle 4,2 20,22 "
           "line 8,8 16,8 line 8,12 16,12 line 8,16 13,16",
    # an "i" in a ring
    "about": "fill none stroke-width 2 circle 12,12 12,22.5 "
             "line 12,10.5 12,18 fill FILL stroke-width 0 circle 12,6.5 12,8",
}

PNG_OPTIONS = ["-strip", "-define", "png:exclude-chunks=date,time"]


def run(args):
    result = subprocess.run([CONVERT] + args, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, universal_newlines=True)
    if result.returncode != 0:
        sys.exit("convert failed: %s\n%s" % (" ".join(args), result.stderr))
    return result.stdout


def annotate_text(text):
    # -annotate expands percent escapes and backslashes.
    return text.replace("\\", "\\\\").replace("%", "%%")


def text_width(text, px):
    return int(run(["-font", FONT, "-pointsize", str(px),
                    "label:" + annotate_text(text), "-format", "%w", "info:"]))


def fitting_size(text, start_px, min_px, max_width):
    px = start_px
    while px > min_px and text_width(text, px) > max_width:
        px -= 1
    if text_width(text, px) > max_width:
        sys.exit("text does not fit: %r" % text)
    return px


def write(args, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    run(args + PNG_OPTIONS + ["PNG32:" + path])


def picture_path(lang, name):
    if lang == "EN":
        return os.path.join(IMAGES, "EN", name + ".png")
    return os.path.join(IMAGES, lang, "%s_%s.png" % (name, lang))


def make_button(text, danger, path):
    fill, edge = (DANGER_FILL, DANGER_EDGE) if danger else (BUTTON_FILL, BUTTON_EDGE)
    px = fitting_size(text, BUTTON_TEXT_PX, BUTTON_TEXT_MIN_PX,
                      BUTTON_W - 2 * BUTTON_TEXT_MARGIN)
    shape = "roundrectangle 0.5,0.5 %.1f,%.1f %d,%d" % (
        BUTTON_W - 1.5, BUTTON_H - 1.5, BUTTON_RADIUS, BUTTON_RADIUS)
    write(["-size", "%dx%d" % (BUTTON_W, BUTTON_H), "xc:none",
           "-fill", fill, "-stroke", edge, "-strokewidth", "1", "-draw", shape,
           "-stroke", "none", "-fill", WHITE, "-font", FONT, "-pointsize", str(px),
           "-gravity", "center", "-annotate", "+0+0", annotate_text(text)], path)


def make_menu(key, text, state, path):
    last_x, last_y = MENU_W - 1, MENU_H - 1
    rounded = "roundrectangle 0,0 %d,%d %d,%d" % (last_x, last_y, MENU_RADIUS, MENU_RADIUS)
    args = ["-size", "%dx%d" % (MENU_W, MENU_H), "xc:none"]
    if state == "normal":
        text_colour, icon_colour = MENU_NORMAL_TEXT, MENU_NORMAL_ICON
        args += ["-fill", MENU_NORMAL_FILL, "-draw", rounded]
    elif state == "mouseOver":
        text_colour, icon_colour = MENU_OVER_TEXT, MENU_OVER_TEXT
        args += ["-fill", MENU_OVER_FILL, "-stroke", MENU_OVER_EDGE, "-strokewidth", "1",
                 "-draw", "roundrectangle 0.5,0.5 %.1f,%.1f %d,%d" % (
                     last_x - 0.5, last_y - 0.5, MENU_RADIUS, MENU_RADIUS),
                 "-stroke", "none"]
    else:
        text_colour, icon_colour = WHITE, WHITE
        # The accent bar keeps the rounded outer corners of the button.
        args += ["-fill", MENU_HIGH_ACCENT, "-draw",
                 "roundrectangle 0,0 %d,%d %d,%d" % (2 * MENU_RADIUS, last_y,
                                                    MENU_RADIUS, MENU_RADIUS),
                 "-fill", MENU_HIGH_FILL, "-draw", rounded.replace(
                     "roundrectangle 0,0", "roundrectangle %d,0" % MENU_ACCENT_W),
                 "-draw", "rectangle %d,0 %d,%d" % (MENU_ACCENT_W, MENU_ACCENT_W + 2 * MENU_RADIUS,
                                                   last_y)]
    icon_y = (MENU_H - MENU_ICON_SIZE) // 2
    glyph = MENU_ICONS[key].replace("FILL", icon_colour)
    args += ["-fill", "none", "-stroke", icon_colour, "-strokewidth", "2", "-draw",
             "translate %d,%d %s" % (MENU_ICON_X, icon_y, glyph), "-stroke", "none"]
    px = fitting_size(text, MENU_TEXT_PX, MENU_TEXT_MIN_PX, MENU_W - MENU_TEXT_X - 8)
    args += ["-fill", text_colour, "-font", FONT, "-pointsize", str(px),
             "-gravity", "west", "-annotate", "+%d+0" % MENU_TEXT_X, annotate_text(text)]
    write(args, path)


def make_status(online, path):
    s = ICON_SIZE
    c = s / 2.0
    disc = "circle %.1f,%.1f %.1f,%.1f" % (c, c, c, 1.0)
    if online:
        fill = ONLINE_FILL
        mark = "polyline 9,16.5 14,21.5 23,11"
    else:
        fill = OFFLINE_FILL
        mark = "line 11,11 21,21 line 21,11 11,21"
    write(["-size", "%dx%d" % (s, s), "xc:none", "-fill", fill, "-draw", disc,
           "-fill", "none", "-stroke", WHITE, "-strokewidth", "3.5",
           "-draw", "stroke-linecap round stroke-linejoin round " + mark], path)


def make_arrow(double, path):
    s = ICON_SIZE
    tile = "roundrectangle 0.5,0.5 %.1f,%.1f 6,6" % (s - 1.5, s - 1.5)
    if double:
        heads = "polygon 4,16 15,7 15,25 polygon 15,16 26,7 26,25"
    else:
        heads = "polygon 5,16 15,7 15,25 rectangle 14,13 27,19"
    write(["-size", "%dx%d" % (s, s), "xc:none",
           "-fill", BUTTON_FILL, "-stroke", BUTTON_EDGE, "-strokewidth", "1", "-draw", tile,
           "-stroke", "none", "-fill", WHITE, "-draw", heads], path)


def make_logo(path, s=LOGO_SIZE):
    c = s / 2.0
    k = s / float(LOGO_SIZE)
    write(["-size", "%dx%d" % (s, s), "xc:none",
           "-fill", MENU_HIGH_FILL, "-draw", "circle %.1f,%.1f %.1f,%.1f" % (c, c, c, 1.0 * k),
           "-fill", "none", "-stroke", WHITE, "-strokewidth", "%g" % (3 * k),
           "-draw", "circle %.1f,%.1f %.1f,%.1f" % (c, c, c, 9.0 * k),
           "-fill", WHITE, "-stroke", WHITE, "-strokewidth", "%g" % (1.5 * k),
           "-font", FONT, "-pointsize", "%g" % (50 * k), "-gravity", "center",
           "-annotate", "+0+0", "DO"], path)


def main():
    made = []
    for index, lang in enumerate(LANGUAGES):
        for key in MENU_ORDER:
            text = MENU_TEXTS[key][index]
            for state, suffix in (("normal", ""), ("mouseOver", "_mouseOver"),
                                  ("highlight", "_highlight")):
                path = picture_path(lang, "menu_%s%s" % (key, suffix))
                make_menu(key, text, state, path)
                made.append(path)
        for name, danger, texts in BUTTONS:
            path = picture_path(lang, name)
            make_button(texts[index], danger, path)
            made.append(path)

    common = os.path.join(IMAGES, "Common")
    for name, maker in (("status_online.png", lambda p: make_status(True, p)),
                        ("status_offline.png", lambda p: make_status(False, p)),
                        ("arrow_back.png", lambda p: make_arrow(False, p)),
                        ("arrow_doubleback.png", lambda p: make_arrow(True, p)),
                        ("DO.png", make_logo)):
        path = os.path.join(common, name)
        maker(path)
        made.append(path)

    # The desktop menu's icon, in a size the desktops' icon theme has a folder for.
    icon = os.path.join(ROOT, "packaging", "com.dovrin.ostrelscan.png")
    make_logo(icon, ICON_SIZE)
    made.append(icon)

    print("%d pictures written under %s and %s" % (len(made), os.path.relpath(IMAGES, ROOT),
                                                    os.path.relpath(os.path.dirname(icon), ROOT)))


if __name__ == "__main__":
    main()
