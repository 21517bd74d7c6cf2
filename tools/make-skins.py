#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the program's skins (data/skui/*.ui) from one set of drawing rules,
so that every window shares the same look: a dark graphite body, inset
panels, round buttons with line icons, and a teal accent.

The skins are ordinary files in the repository; run this again after
changing the look:  python3 tools/make-skins.py
"""
import os
import sys

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "skui")
FONT = "DejaVu Sans"

# ---- colours
BODY_TOP, BODY_BOTTOM = "#2b313c", "#1a1e26"
EDGE, RIM = "#06080b", "#414a59"
INSET, INSET_EDGE, INSET_RIM = "#0c0f14", "#040507", "#353d4a"
BTN_TOP, BTN_BOTTOM, BTN_RIM = "#3a4351", "#262c36", "#566174"
HOT_TOP, HOT_BOTTOM = "#465163", "#2e3541"
DOWN_TOP, DOWN_BOTTOM = "#161a21", "#222833"
ICON, ICON_HOT = "#dbe3ec", "#5ce8dc"
ACCENT, ACCENT_DARK, ACCENT_DEEP = "#2fd1c5", "#1b9b92", "#0f5f59"
TEXT, TEXT_DIM, TEXT_FAINT = "#e8eef4", "#93a1b3", "#5f6b7b"
DANGER = "#ff6b6b"

# ---- icons: path data in a 24 x 24 box; "f:" = filled, else stroked
ICONS = {
    "play": ["f:M8.5 5.5 L19 12 L8.5 18.5 Z"],
    "stop": ["f:M7 7 H17 V17 H7 Z"],
    "prev": ["M6.5 6 V18", "f:M18 6 L9 12 L18 18 Z"],
    "next": ["M17.5 6 V18", "f:M6 6 L15 12 L6 18 Z"],
    "back": ["f:M12 6.5 L4 12 L12 17.5 Z", "f:M20 6.5 L12 12 L20 17.5 Z"],
    "ahead": ["f:M4 6.5 L12 12 L4 17.5 Z", "f:M12 6.5 L20 12 L12 17.5 Z"],
    "close": ["M7.5 7.5 L16.5 16.5", "M16.5 7.5 L7.5 16.5"],
    "min": ["M7 12.5 H17"],
    "help": ["M9.2 9.3 C9.2 5.6 15 5.6 15 9.2 C15 11.6 12 11.8 12 14.3", "f:M10.8 16.6 H13.2 V19 H10.8 Z"],
    "globe": ["M12 3.5 A8.5 8.5 0 1 0 12.01 3.5 Z", "M3.5 12 H20.5", "M12 3.5 C7.5 8 7.5 16 12 20.5",
              "M12 3.5 C16.5 8 16.5 16 12 20.5"],
    "disc": ["M12 3.5 A8.5 8.5 0 1 0 12.01 3.5 Z", "M12 9.5 A2.5 2.5 0 1 0 12.01 9.5 Z", "M7 9 A5.8 5.8 0 0 1 10 6.6"],
    "sliders": ["M4 7 H20", "M4 12 H20", "M4 17 H20", "f:M13 4.8 A2.2 2.2 0 1 0 13.01 4.8 Z",
                "f:M8 9.8 A2.2 2.2 0 1 0 8.01 9.8 Z", "f:M16 14.8 A2.2 2.2 0 1 0 16.01 14.8 Z"],
    "menu": ["M9 7 H20", "M9 12 H20", "M9 17 H20", "f:M4.5 5.6 H7 V8.4 H4.5 Z", "f:M4.5 10.6 H7 V13.4 H4.5 Z",
             "f:M4.5 15.6 H7 V18.4 H4.5 Z"],
    "window": ["M3.5 6 H16.5 V18 H3.5 Z", "M13 3.5 H20.5 V11", "M20.5 3.5 L12 12"],
    "begin": ["M10 5 H6 V19 H10", "f:M12 8 L18 12 L12 16 Z"],
    "end": ["M14 5 H18 V19 H14", "f:M12 8 L6 12 L12 16 Z"],
    "eye": ["M2.5 12 C6 5.5 18 5.5 21.5 12 C18 18.5 6 18.5 2.5 12 Z", "f:M12 9 A3 3 0 1 0 12.01 9 Z"],
    "add": ["M12 5.5 V18.5", "M5.5 12 H18.5"],
    "clear": ["M5 7.5 H19", "M9.5 7.5 V5 H14.5 V7.5", "M7 7.5 L8 19 H16 L17 7.5", "M10.5 10.5 V16", "M13.5 10.5 V16"],
    "folder": ["M3.5 6.5 H9.5 L11.5 8.5 H20.5 V18.5 H3.5 Z"],
    "tag": ["M3.5 12.5 L11.5 4.5 H19.5 V12.5 L11.5 20.5 Z", "f:M16 6.5 A1.6 1.6 0 1 0 16.01 6.5 Z"],
    "uncheck": ["M5 5 H19 V19 H5 Z", "M9 12 H15"],
    "rip": ["M12 4 V15", "M7.5 10.5 L12 15 L16.5 10.5", "M5 19.5 H19"],
    "home": ["M4 11.5 L12 4.5 L20 11.5", "M6.5 9.5 V19.5 H17.5 V9.5", "M10.5 19.5 V14.5 H13.5 V19.5"],
    "left": ["M15 5.5 L8.5 12 L15 18.5"],
    "right": ["M9 5.5 L15.5 12 L9 18.5"],
    "mail": ["M3.5 6.5 H20.5 V18.5 H3.5 Z", "M3.5 7 L12 13 L20.5 7"],
    "info": ["M12 3.5 A8.5 8.5 0 1 0 12.01 3.5 Z", "M12 11 V17", "f:M12 6.3 A1.3 1.3 0 1 0 12.01 6.3 Z"],
    "dock": ["M3.5 5.5 H20.5 V18.5 H3.5 Z", "f:M11 11 H18 V16 H11 Z", "M6.5 8.5 L10 12"],
    "book": ["M4 5.5 C7 4.5 10 4.8 12 6.5 C14 4.8 17 4.5 20 5.5 V18.5 C17 17.5 14 17.8 12 19.5 C10 17.8 7 17.5 4 18.5 Z",
             "M12 6.5 V19.5"],
    "list": ["M8.5 7 H20", "M8.5 12 H20", "M8.5 17 H20", "f:M4 5.8 H6.4 V8.2 H4 Z", "f:M4 10.8 H6.4 V13.2 H4 Z",
             "f:M4 15.8 H6.4 V18.2 H4 Z"],
}


class Svg:
    def __init__(self, width, height, root_class=None, extra=""):
        self.w, self.h = width, height
        self.defs = []
        self.body = []
        self.root_class = root_class
        self.extra = extra
        self.gradients = set()

    def gradient(self, gid, top, bottom, x2=0, y2=1):
        if gid not in self.gradients:
            self.gradients.add(gid)
            self.defs.append(
                f'<linearGradient id="{gid}" x1="0" y1="0" x2="{x2}" y2="{y2}">'
                f'<stop offset="0" stop-color="{top}"/><stop offset="1" stop-color="{bottom}"/></linearGradient>')
        return f"url(#{gid})"

    def radial(self, gid, inner, outer, opacity_outer=1.0):
        if gid not in self.gradients:
            self.gradients.add(gid)
            self.defs.append(
                f'<radialGradient id="{gid}" cx="0.5" cy="0.5" r="0.5">'
                f'<stop offset="0" stop-color="{inner}"/>'
                f'<stop offset="1" stop-color="{outer}" stop-opacity="{opacity_outer}"/></radialGradient>')
        return f"url(#{gid})"

    def add(self, text):
        self.body.append(text)

    def write(self, name):
        cls = f' class="{self.root_class}"' if self.root_class else ""
        out = [f'<?xml version="1.0" encoding="UTF-8"?>',
               f'<svg xmlns="http://www.w3.org/2000/svg" version="1.2" baseProfile="tiny" width="{self.w}" '
               f'height="{self.h}" viewBox="0 0 {self.w} {self.h}"{cls}{self.extra}>',
               "<defs>", *self.defs, "</defs>", *self.body, "</svg>", ""]
        path = os.path.join(OUT, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n".join(out))
        print("wrote", os.path.relpath(path))


def icon(name, x, y, size, color, stroke=2.0):
    """An icon of ICONS scaled to `size` with its top-left at (x, y)."""
    s = size / 24.0
    parts = []
    for d in ICONS[name]:
        if d.startswith("f:"):
            parts.append(f'<path d="{d[2:]}" fill="{color}" stroke="none"/>')
        else:
            parts.append(f'<path d="{d}" fill="none" stroke="{color}" stroke-width="{stroke / s * s:.2f}" '
                         f'stroke-linecap="round" stroke-linejoin="round"/>')
    return f'<g transform="translate({x:.2f},{y:.2f}) scale({s:.4f})">' + "".join(parts) + "</g>"


def text(x, y, s, size=10, color=TEXT_DIM, weight="bold", anchor="start"):
    return (f'<text x="{x}" y="{y}" font-family="{FONT}" font-size="{size}" font-weight="{weight}" '
            f'fill="{color}" text-anchor="{anchor}">{s}</text>')


def window_body(svg, x, y, w, h, r=14):
    """The window's body: dark rim, a lit edge, a vertical gradient."""
    g = svg.gradient("body", BODY_TOP, BODY_BOTTOM)
    svg.add(f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{r}" ry="{r}" fill="{EDGE}"/>')
    svg.add(f'<rect x="{x + 1}" y="{y + 1}" width="{w - 2}" height="{h - 2}" rx="{r - 1}" ry="{r - 1}" fill="{RIM}"/>')
    svg.add(f'<rect x="{x + 2}" y="{y + 2}" width="{w - 4}" height="{h - 3}" rx="{r - 2}" ry="{r - 2}" fill="{g}"/>')


def inset(svg, x, y, w, h, r=8, fill=INSET, pid=None):
    """A panel sunk into the body (screen, list, page)."""
    ident = f' id="{pid}"' if pid else ""
    svg.add(f'<rect x="{x - 1}" y="{y - 1}" width="{w + 2}" height="{h + 2}" rx="{r + 1}" ry="{r + 1}" fill="{INSET_RIM}"/>')
    svg.add(f'<rect x="{x - 1}" y="{y - 1}" width="{w + 2}" height="{h + 1}" rx="{r + 1}" ry="{r + 1}" fill="{INSET_EDGE}"/>')
    svg.add(f'<rect{ident} x="{x}" y="{y}" width="{w}" height="{h}" rx="{r}" ry="{r}" fill="{fill}"/>')


def separator(svg, x1, x2, y):
    svg.add(f'<rect x="{x1}" y="{y}" width="{x2 - x1}" height="1" fill="{EDGE}"/>')
    svg.add(f'<rect x="{x1}" y="{y + 1}" width="{x2 - x1}" height="1" fill="{RIM}" opacity="0.55"/>')


def _shape(kind, x, y, w, h, fill, stroke, r):
    if kind == "circle":
        cx, cy, rad = x + w / 2, y + h / 2, w / 2
        return (f'<circle cx="{cx}" cy="{cy}" r="{rad - 0.5}" fill="{fill}" stroke="{stroke}" stroke-width="1"/>')
    return (f'<rect x="{x + 0.5}" y="{y + 0.5}" width="{w - 1}" height="{h - 1}" rx="{r}" ry="{r}" fill="{fill}" '
            f'stroke="{stroke}" stroke-width="1"/>')


def _rim(kind, x, y, w, h, color, r):
    # A one-pixel light line along the top of the button.
    if kind == "circle":
        cx, cy, rad = x + w / 2, y + h / 2, w / 2 - 1.5
        return (f'<path d="M{cx - rad * 0.8:.2f} {cy - rad * 0.6:.2f} A{rad:.2f} {rad:.2f} 0 0 1 '
                f'{cx + rad * 0.8:.2f} {cy - rad * 0.6:.2f}" fill="none" stroke="{color}" stroke-width="1" '
                f'stroke-opacity="0.7"/>')
    return (f'<path d="M{x + r + 1} {y + 1.5} H{x + w - r - 1}" fill="none" stroke="{color}" stroke-width="1" '
            f'stroke-opacity="0.7"/>')


def button(svg, oid, tooltip, kind, x, y, w, h, icon_name=None, icon_size=18, label=None, label_size=10,
           accent=False, danger_hover=False, r=7, icon_dx=0):
    """A clickable object with its hover and pressed variants."""
    def face(top, bottom, rim, icon_color, label_color, edge, gid):
        g = svg.gradient(gid, top, bottom)
        out = [_shape(kind, x, y, w, h, g, edge, r)]
        if rim:
            out.append(_rim(kind, x, y, w, h, rim, r))
        content_w = (icon_size if icon_name else 0)
        if label:
            content_w += (6 if icon_name else 0) + len(label) * label_size * 0.66
        cx = x + (w - content_w) / 2 + icon_dx
        if icon_name:
            ix = cx if label else x + (w - icon_size) / 2 + icon_dx
            out.append(icon(icon_name, ix, y + (h - icon_size) / 2, icon_size, icon_color))
            cx = ix + icon_size + 6
        if label:
            out.append(text(f"{cx:.1f}", f"{y + h / 2 + label_size * 0.36:.1f}", label, label_size, label_color))
        return "".join(out)

    if accent:
        normal = face(ACCENT, ACCENT_DARK, "#8ff3eb", "#06231f", "#06231f", ACCENT_DEEP, "acc_n")
        hover = face("#5ce8dc", ACCENT, "#c4fbf6", "#06231f", "#06231f", ACCENT_DEEP, "acc_h")
        down = face(ACCENT_DARK, ACCENT_DEEP, None, "#031412", "#031412", "#083a36", "acc_d")
    else:
        hot = DANGER if danger_hover else ICON_HOT
        normal = face(BTN_TOP, BTN_BOTTOM, BTN_RIM, ICON, TEXT, EDGE, "btn_n")
        hover = face(HOT_TOP, HOT_BOTTOM, "#6c7890", hot, "#ffffff", EDGE if not danger_hover else "#3a0d10",
                     "btn_h")
        down = face(DOWN_TOP, DOWN_BOTTOM, None, hot, hot, EDGE, "btn_d")
    svg.add(f'<g id="{oid}" class="button"><title>{tooltip}</title>{normal}</g>')
    svg.add(f'<g id="{oid}-hover">{hover}</g>')
    svg.add(f'<g id="{oid}-pressed">{down}</g>')


def caption_label(svg, x, y, s, anchor="middle"):
    svg.add(text(x, y, s, 8.5, TEXT_FAINT, "bold", anchor))


def logo(svg, x, y, title="TAVIK", subtitle=None):
    """The disc mark and the word mark of the title bar."""
    ring = svg.gradient("logo_ring", "#5ce8dc", ACCENT_DARK)
    svg.add(f'<circle cx="{x + 9}" cy="{y + 9}" r="8.5" fill="{ring}"/>')
    svg.add(f'<circle cx="{x + 9}" cy="{y + 9}" r="5.2" fill="{BODY_TOP}"/>')
    svg.add(f'<circle cx="{x + 9}" cy="{y + 9}" r="2" fill="{ACCENT}"/>')
    svg.add(text(x + 25, y + 14, title, 14, TEXT, "bold"))
    if subtitle:
        svg.add(text(x + 25 + len(title) * 10.2 + 8, y + 13.5, subtitle, 8.5, TEXT_FAINT, "bold"))


# ------------------------------------------------------------------ main.ui

def make_main():
    W, H = 380, 372
    s = Svg(W, H)
    window_body(s, 0, 0, W, H)
    logo(s, 14, 9, "TAVIK", "CD · DVD AUDIO")
    for i, (oid, tip, ic, danger) in enumerate([
            ("m_www", "Visit the Tavik home page", "globe", False),
            ("m_help", "Show or hide the guide", "help", False),
            ("m_min", "Minimise", "min", False),
            ("m_close", "Quit Tavik", "close", True)]):
        button(s, oid, tip, "circle", 262 + i * 28, 7, 24, 24, ic, 14, danger_hover=danger)
    separator(s, 12, W - 12, 37)

    # Video screen (the docked video window covers it): 250 x 141 at (65, 46).
    inset(s, 65, 46, 250, 141, 6, pid="m_screen")
    glow = s.radial("screen_glow", "#17303a", INSET, 1.0)
    s.add(f'<rect x="66" y="47" width="248" height="139" rx="5" ry="5" fill="{glow}"/>')
    s.add(f'<circle cx="190" cy="106" r="26" fill="none" stroke="#1f4a4f" stroke-width="8"/>')
    s.add(f'<circle cx="190" cy="106" r="26" fill="none" stroke="#2a6d70" stroke-width="1"/>')
    s.add(f'<circle cx="190" cy="106" r="6" fill="#1f4a4f"/>')
    s.add(text(190, 160, "TAVIK", 11, "#2a5d62", "bold", "middle"))

    # Side columns.
    for oid, tip, ic, y, label in [("m_path", "Choose a drive or disc", "disc", 48, "DRIVE"),
                                   ("m_misc", "Options", "sliders", 118, "OPTIONS")]:
        button(s, oid, tip, "rect", 13, y, 44, 44, ic, 22, r=9)
        caption_label(s, 35, y + 57, label)
    for oid, tip, ic, y, label in [("m_dvd_title", "DVD title menu", "menu", 48, "MENU"),
                                   ("m_dvd_wnd", "Dock or undock the video window", "window", 118, "VIDEO")]:
        button(s, oid, tip, "rect", 323, y, 44, 44, ic, 22, r=9)
        caption_label(s, 345, y + 57, label)

    # Play position: the slider runs over x 95..350; the clip marks lane
    # below it (y 214..221) is drawn by the program.
    caption_label(s, 16, 206, "POSITION", "start")
    caption_label(s, 16, 221, "CLIP", "start")
    s.add(f'<g id="m_hue" class="slider" data-max="500"><title>Play position</title>'
          f'<rect x="95" y="192" width="255" height="18" fill="#000000" fill-opacity="0.004"/>'
          f'<rect x="95" y="199" width="255" height="5" rx="2.5" ry="2.5" fill="{INSET_EDGE}"/>'
          f'<rect x="96" y="200" width="253" height="3" rx="1.5" ry="1.5" fill="#141920"/></g>')
    fill = s.gradient("fill_acc", "#5ce8dc", ACCENT_DARK, 1, 0)
    s.add(f'<g id="m_hue-fill"><rect x="96" y="200" width="253" height="3" rx="1.5" ry="1.5" fill="{fill}"/></g>')
    thumb = s.gradient("thumb", "#f4f8fb", "#b9c4d0")
    s.add(f'<g id="m_hue-thumb"><circle cx="102" cy="201.5" r="7" fill="{EDGE}"/>'
          f'<circle cx="102" cy="201.5" r="6" fill="{thumb}"/><circle cx="102" cy="201.5" r="2.2" fill="{ACCENT_DARK}"/></g>')
    s.add(f'<g id="m_hue-thumb-hover"><circle cx="102" cy="201.5" r="7" fill="{ACCENT_DEEP}"/>'
          f'<circle cx="102" cy="201.5" r="6" fill="#ffffff"/><circle cx="102" cy="201.5" r="2.4" fill="{ACCENT}"/></g>')
    s.add(f'<rect id="m_cliplane" x="94" y="213" width="257" height="10" rx="2" ry="2" fill="{INSET_EDGE}"/>')
    s.add(f'<rect x="95" y="214" width="255" height="8" rx="1.5" ry="1.5" fill="#10141a"/>')

    # Transport.
    separator(s, 12, W - 12, 232)
    cy = 264
    for oid, tip, ic, cx, d in [("m_pre", "Previous track or chapter", "prev", 46, 36),
                                ("m_back", "Fast backward", "back", 94, 36),
                                ("m_stop", "Stop / pause", "stop", 222, 38),
                                ("m_ahead", "Fast forward", "ahead", 286, 36),
                                ("m_nxt", "Next track or chapter", "next", 334, 36)]:
        button(s, oid, tip, "circle", cx - d / 2, cy - d / 2, d, d, ic, 18 if d < 38 else 16)
    button(s, "m_play", "Play", "circle", 158 - 27, cy - 27, 54, 54, "play", 26, accent=True, icon_dx=1.5)

    # DVD clip marking.
    separator(s, 12, W - 12, 294)
    pills = [("m_begin", "Mark the clip's beginning", "begin", "BEGIN", 66),
             ("m_end", "Mark the clip's end", "end", "END", 54),
             ("m_eye", "Preview the marked clip", "eye", "PREVIEW", 80),
             ("m_add", "Add the marked clip to the list", "add", "ADD", 56),
             ("m_clean", "Clear the clip marks", "clear", "CLEAR", 66)]
    x = 13 + (354 - sum(p[4] for p in pills) - 6 * (len(pills) - 1)) / 2
    for oid, tip, ic, label, w in pills:
        button(s, oid, tip, "rect", x, 304, w, 30, ic, 14, label=label, label_size=9.5, r=15)
        x += w + 6

    # Readout under the clip buttons: the program writes the playing title,
    # chapter and time into "m_clock" and the clip's two marks into
    # "m_marks", in the colour, font and alignment given here.
    inset(s, 12, 341, 356, 22, 6)
    s.add(f'<rect x="13" y="342" width="4" height="20" rx="2" ry="2" fill="{ACCENT_DEEP}"/>')
    mono = "DejaVu Sans Mono"
    s.add(f'<rect id="m_clock" x="22" y="342" width="128" height="20" fill="none" stroke="none" '
          f'data-color="{ICON_HOT}" data-font-size="11" data-font-weight="bold" data-font-family="{mono}" '
          f'data-align="left"/>')
    s.add(f'<rect id="m_marks" x="150" y="342" width="210" height="20" fill="none" stroke="none" '
          f'data-color="{TEXT_DIM}" data-font-size="10.5" data-font-weight="normal" data-font-family="{mono}" '
          f'data-align="right"/>')
    s.write("main.ui")


# ------------------------------------------------------------------ list.ui

def make_list():
    # The list window is arranged so that the main window (which starts W/3 -
    # 50 to the right of it and H/4 - 10 below its top) covers its right
    # part: only the drawer on the left is drawn; the rest stays transparent.
    W, H = 900, 424
    s = Svg(W, H)
    dx, dy, dw, dh = 0, 116, 262, 308
    window_body(s, dx, dy, dw, dh)
    logo_y = dy + 10
    s.add(icon("list", dx + 14, logo_y, 18, ACCENT, 2.2))
    s.add(text(dx + 40, logo_y + 14, "ITEMS", 13, TEXT, "bold"))
    s.add(text(dx + 96, logo_y + 13.5, "TRACKS · CLIPS", 8.5, TEXT_FAINT, "bold"))
    separator(s, dx + 12, dx + 248, dy + 38)
    # The item list sits in this well.
    inset(s, dx + 12, dy + 48, 232, 206, 6, fill="#6f8599", pid="l_items")
    y = dy + 262
    button(s, "l_b_goto", "Output folder", "rect", dx + 12, y, 44, 36, "folder", 20, r=8)
    button(s, "l_b_inf", "Format and tags of the selected item", "rect", dx + 62, y, 44, 36, "tag", 20, r=8)
    button(s, "l_b_del", "Uncheck the selected item", "rect", dx + 112, y, 44, 36, "uncheck", 20, r=8)
    button(s, "l_b_ok", "Start ripping the checked items", "rect", dx + 162, y, 82, 36, "rip", 18, label="RIP",
           label_size=11, accent=True, r=8)
    s.write("list.ui")


# ------------------------------------------------------------------ guide.ui

def make_guide():
    W, H = 240, 348
    s = Svg(W, H)
    window_body(s, 0, 0, W, H)
    s.add(icon("book", 14, 10, 18, ACCENT, 2.0))
    s.add(text(40, 24, "GUIDE", 13, TEXT, "bold"))
    button(s, "h_close", "Close the guide", "circle", W - 33, 7, 24, 24, "close", 14, danger_hover=True)
    separator(s, 12, W - 12, 37)
    x = 12
    for oid, tip, ic in [("h_back", "Back", "left"), ("h_forward", "Forward", "right"),
                         ("h_home", "Guide home page", "home")]:
        button(s, oid, tip, "rect", x, 45, 36, 28, ic, 18, r=7)
        x += 42
    button(s, "h_mail", "Write to the Tavik team", "rect", W - 12 - 64, 45, 64, 28, "mail", 16, label="MAIL",
           label_size=9, r=7)
    inset(s, 12, 82, 216, 254, 6, fill="#12161d", pid="h_page")
    s.write("guide.ui")


# ------------------------------------------------------------------ dvdplay.ui

def make_dvdplay():
    W, H = 340, 256
    s = Svg(W, H)
    window_body(s, 0, 0, W, H, 12)
    s.add(icon("window", 14, 9, 18, ACCENT, 2.0))
    s.add(text(40, 23, "DVD PREVIEW", 12, TEXT, "bold"))
    button(s, "m_dvdplay_info", "DVD information", "circle", W - 64, 6, 24, 24, "info", 15)
    button(s, "m_dvdplay_return", "Dock the video in the main window", "circle", W - 36, 6, 24, 24, "dock", 15)
    inset(s, 10, 40, 320, 204, 4, fill="#05070a", pid="m_video")
    s.write("dvdplay.ui")


# ------------------------------------------------------------------ common.ui

def make_common():
    # A frame for plain dialogs: the frame below is stretched to the dialog
    # (its 16-pixel sides and 40-pixel top keep their size), the caption goes
    # into the title bar and "close" keeps its distance to the right edge.
    W, H = 240, 160
    extra = (f' data-content="1 36 1 1" data-window="#1f242d" data-window-text="{TEXT}" data-base="#11151b" '
             f'data-alternate-base="#181d25" data-text="{TEXT}" data-button="#323a47" data-button-text="{TEXT}" '
             f'data-highlight="{ACCENT_DARK}" data-highlighted-text="#ffffff" data-tooltip-base="#f0f0f8" '
             f'data-tooltip-text="#101030" data-placeholder="{TEXT_FAINT}" data-light="#4a5567" data-mid="#6b778a" '
             f'data-dark="#0b0e13" data-link="{ACCENT}" data-accent="{ACCENT}" data-border="#0b0e13"')
    s = Svg(W, H, "frame", extra)
    title = s.gradient("title", "#343c49", "#252b35")
    body = s.gradient("dialog_body", "#232933", "#1b2028")
    s.add(f'<g id="frame" data-slice="16 40 16 16">'
          f'<rect x="0" y="0" width="{W}" height="{H}" rx="10" ry="10" fill="{EDGE}"/>'
          f'<rect x="1" y="1" width="{W - 2}" height="{H - 2}" rx="9" ry="9" fill="{RIM}"/>'
          f'<rect x="2" y="2" width="{W - 4}" height="{H - 3}" rx="8" ry="8" fill="{body}"/>'
          f'<path d="M2 10 A8 8 0 0 1 10 2 H{W - 10} A8 8 0 0 1 {W - 2} 10 V35 H2 Z" fill="{title}"/>'
          f'<rect x="2" y="35" width="{W - 4}" height="1" fill="{EDGE}"/>'
          f'<rect x="8" y="14" width="3" height="9" rx="1.5" ry="1.5" fill="{ACCENT}"/>'
          f'</g>')
    s.add(f'<rect id="caption" x="18" y="1" width="180" height="34" fill="none" stroke="none" '
          f'data-color="{TEXT}" data-font-size="12" data-font-weight="bold" data-font-family="{FONT}"/>')
    button(s, "close", "Close", "circle", W - 32, 6, 24, 24, "close", 14, danger_hover=True)
    # The close button keeps its distance to the right edge.
    s.body = [b.replace('<g id="close" class="button">', '<g id="close" class="button" data-anchor="right">')
              for b in s.body]
    s.write("common.ui")


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    make_main()
    make_list()
    make_guide()
    make_dvdplay()
    make_common()
