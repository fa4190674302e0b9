#!/usr/bin/env python3
"""Draws the client's images into res/res/ with ImageMagick's convert.

One dark theme for every picture: panel #20242f, accent #4E7CFF, white glyphs. Run it again after
changing a drawing; the PNGs are committed, so the build does not need ImageMagick.
"""
import os
import subprocess
import sys

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'res')
PANEL = '#20242f'
PANEL_EDGE = '#2c3240'
ACCENT = '#4E7CFF'
ACCENT_DARK = '#3A62D6'
WHITE = '#FFFFFF'
DIM = '#B0B6C4'
FONT = 'DejaVu-Sans'


def run(args):
    subprocess.run(['convert'] + args, check=True)


def out(name):
    return os.path.join(OUT, name)


def finish(name):
    # No time stamps or text chunks: the files only change when a drawing does.
    return ['-strip', '-define', 'png:exclude-chunks=date,time', 'PNG32:' + out(name)]


def glyph(name, size, draw, stroke=WHITE, width=2.0, fill='none', background='none'):
    """A small icon: vector strokes on a transparent square, drawn 4x larger and scaled down."""
    scale = 4
    big = size * scale
    args = ['-size', '%dx%d' % (big, big), 'xc:' + background, '-stroke', stroke,
            '-strokewidth', str(width * scale), '-fill', fill]
    for d in draw:
        primitive = d(scale)
        if isinstance(primitive, tuple):  # (fill, stroke, draw command)
            f, s, cmd = primitive
            args += ['-fill', f, '-stroke', s, '-draw', cmd, '-fill', fill, '-stroke', stroke]
        else:
            args += ['-draw', primitive]
    args += ['-resize', '%dx%d' % (size, size)]
    run(args + finish(name))


def line(x1, y1, x2, y2):
    return lambda s: 'line %g,%g %g,%g' % (x1 * s, y1 * s, x2 * s, y2 * s)


def polyline(*pts):
    return lambda s: 'polyline ' + ' '.join('%g,%g' % (x * s, y * s) for x, y in pts)


def circle(cx, cy, r, fill=None, stroke=None):
    def d(s):
        cmd = 'circle %g,%g %g,%g' % (cx * s, cy * s, (cx + r) * s, cy * s)
        if fill or stroke:
            return (fill or 'none', stroke or 'none', cmd)
        return cmd
    return d


def rrect(x1, y1, x2, y2, r, fill=None, stroke=None):
    def d(s):
        cmd = 'roundrectangle %g,%g %g,%g %g,%g' % (x1 * s, y1 * s, x2 * s, y2 * s, r * s, r * s)
        if fill or stroke:
            return (fill or 'none', stroke or 'none', cmd)
        return cmd
    return d


def panel(name, w, h, margin=30, radius=8, title_bar=0):
    """A dialog background: the dark panel with a soft shadow in the transparent margin."""
    args = ['-size', '%dx%d' % (w, h), 'xc:none',
            '(', '-size', '%dx%d' % (w, h), 'xc:none', '-fill', 'rgba(0,0,0,0.55)',
            '-draw', 'roundrectangle %d,%d %d,%d %d,%d' % (margin - 4, margin - 2, w - margin + 3,
                                                            h - margin + 6, radius, radius),
            '-blur', '0x%d' % max(4, margin // 3), ')', '-composite',
            '-fill', PANEL, '-stroke', PANEL_EDGE, '-strokewidth', '1',
            '-draw', 'roundrectangle %d,%d %d,%d %d,%d' % (margin, margin, w - margin - 1,
                                                            h - margin - 1, radius, radius)]
    if title_bar:
        args += ['-stroke', 'none', '-fill', ACCENT,
                 '-draw', 'rectangle %d,%d %d,%d' % (margin + radius, margin, w - margin - radius - 1,
                                                     margin + 2)]
    run(args + finish(name))


def monitor(s, colour):
    return [rrect(5, 8, 37, 30, 2, fill='none', stroke=colour), line(21, 30, 21, 35),
            line(14, 35, 28, 35)]


def apps(colour):
    out_ = []
    for x in (8, 23):
        for y in (8, 23):
            out_.append(rrect(x, y, x + 11, y + 11, 2, fill='none', stroke=colour))
    return out_


def main():
    os.makedirs(OUT, exist_ok=True)

    # Spinner: a ring of accent fading round to the panel colour; the widget turns it.
    args = ['-size', '360x360', 'xc:none', '-fill', 'none', '-strokewidth', '32']
    steps = 24
    for i in range(steps):
        a0 = i * 360.0 / steps - 90
        a1 = a0 + 360.0 / steps + 1
        alpha = 0.08 + 0.92 * (i / (steps - 1))
        args += ['-stroke', 'rgba(78,124,255,%.3f)' % alpha,
                 '-draw', 'arc 40,40 320,320 %.1f,%.1f' % (a0, a1)]
    args += ['-resize', '90x90']
    run(args + finish('loading.png'))

    # Backgrounds and dialog panels.
    run(['-size', '480x270', 'gradient:%s-#161920' % PANEL] + finish('background.png'))
    panel('bg_dialog.png', 600, 574)
    panel('bg_dialog_ps.png', 460, 320, title_bar=1)
    panel('bg_dialog_apps_list.png', 460, 520)
    panel('about_dialog_bg.png', 480, 360, title_bar=1)
    panel('feeback_dailog_bg.PNG', 600, 878)
    panel('preview_confirm_bg.png', 460, 280, title_bar=1)

    # Application icon: an accent tile with a screen sending a wave.
    glyph('icon.png', 64, [rrect(2, 2, 62, 62, 14, fill=ACCENT, stroke='none'),
                           rrect(14, 18, 50, 42, 3, fill='none', stroke=WHITE),
                           line(32, 42, 32, 48), line(24, 48, 40, 48),
                           circle(32, 30, 3, fill=WHITE, stroke='none')], width=3)

    # Logo: the tile and the product's name.
    run(['-size', '200x44', 'xc:none',
         '-fill', ACCENT, '-draw', 'roundrectangle 2,4 38,40 8,8',
         '-fill', 'none', '-stroke', WHITE, '-strokewidth', '2',
         '-draw', 'roundrectangle 10,13 30,27 2,2', '-draw', 'line 20,27 20,32',
         '-draw', 'line 15,32 25,32',
         '-stroke', 'none', '-fill', WHITE, '-font', FONT, '-pointsize', '18',
         '-annotate', '+48+29', 'Screen Share'] + finish('norvalt_logo.png'))

    # Title-bar buttons (normal white-ish, hover accent).
    for name, colour in (('ic_menu.png', DIM), ('ic_menu_left.png', ACCENT)):
        glyph(name, 24, [line(5, 7, 19, 7), line(5, 12, 19, 12), line(5, 17, 19, 17)], colour)
    for name, colour in (('ic_question.png', DIM), ('ic_question_left.png', ACCENT)):
        glyph(name, 24, [circle(12, 12, 9),
                         polyline((9, 9.5), (9.5, 7.5), (12, 6.8), (14.5, 7.5), (15, 9.5),
                                  (14, 11), (12, 12.2), (12, 14.2)),
                         circle(12, 17.3, 0.6, fill=colour, stroke=colour)], colour)
    for name, colour in (('ic_delete.png', DIM), ('ic_delete_left.png', '#FF5A5A')):
        glyph(name, 24, [line(6, 6, 18, 18), line(18, 6, 6, 18)], colour)
    glyph('close.png', 32, [line(9, 9, 23, 23), line(23, 9, 9, 23)], WHITE)
    for name, colour in (('min.png', WHITE), ('min_normal.png', DIM), ('min_pressed.png', ACCENT)):
        glyph(name, 24, [line(6, 12, 18, 12)], colour)

    # Preview window controls: round dark buttons.
    def round_button(name, colour, inner):
        glyph(name, 32, [circle(16, 16, 15, fill='rgba(32,36,47,0.85)', stroke='none')] + inner,
              colour)
    round_button('min_preview.png', WHITE, [line(10, 16, 22, 16)])
    round_button('min_preview_pressed.png', ACCENT, [line(10, 16, 22, 16)])
    round_button('ic_delete_preview.png', WHITE, [line(11, 11, 21, 21), line(21, 11, 11, 21)])
    round_button('ic_delete_preview_pressed.png', ACCENT,
                 [line(11, 11, 21, 21), line(21, 11, 11, 21)])
    # The preview's full-screen toggle shows where a click leads: menu_fullscreen (corners
    # pointing out) in a normal window, menu_normal (corners pointing in) in full screen.
    round_button('menu_fullscreen.png', WHITE,
                 [polyline((8, 13), (8, 8), (13, 8)), polyline((19, 8), (24, 8), (24, 13)),
                  polyline((24, 19), (24, 24), (19, 24)), polyline((13, 24), (8, 24), (8, 19))])
    round_button('menu_normal.png', WHITE,
                 [polyline((13, 8), (13, 13), (8, 13)), polyline((19, 8), (19, 13), (24, 13)),
                  polyline((24, 19), (19, 19), (19, 24)), polyline((8, 19), (13, 19), (13, 24))])

    # Expand / collapse chevrons.
    for name, colour in (('ic_down_arrow_normal.png', DIM), ('ic_down_arrow_focus.png', ACCENT)):
        glyph(name, 24, [polyline((6, 9), (12, 15), (18, 9))], colour)
    for name, colour in (('ic_up_arrow_normal.png', DIM), ('ic_up_arrow_focus.png', ACCENT)):
        glyph(name, 24, [polyline((6, 15), (12, 9), (18, 15))], colour)

    # Content choice: the whole screen and one application.
    glyph('ic_screen_normal.png', 42, monitor(1, WHITE), WHITE)
    glyph('ic_screen_focused.png', 42, monitor(1, ACCENT), ACCENT)
    glyph('ic_app_normal.png', 42, apps(WHITE), WHITE)
    glyph('ic_app_focused.png', 42, apps(ACCENT), ACCENT)

    # Radio indicators.
    glyph('ic_radio_btn_none.png', 20, [circle(10, 10, 7.5)], DIM, width=1.6)
    glyph('ic_radio_btn_focus.png', 20, [circle(10, 10, 7.5),
                                         circle(10, 10, 3.8, fill=ACCENT, stroke='none')],
          ACCENT, width=1.6)

    # The preview's side tab and toolbar.
    def tab(name, colour, pts):
        scale = 4
        args = ['-size', '%dx%d' % (24 * scale, 64 * scale), 'xc:none',
                '-fill', 'rgba(32,36,47,0.9)', '-stroke', 'none',
                '-draw', 'roundrectangle 0,0 %d,%d %d,%d' % (24 * scale + 40, 64 * scale - 1,
                                                              10 * scale, 10 * scale),
                '-fill', 'none', '-stroke', colour, '-strokewidth', str(2.5 * scale),
                '-draw', 'polyline ' + ' '.join('%g,%g' % (x * scale, y * scale) for x, y in pts),
                '-resize', '24x64']
        run(args + finish(name))
    tab('icon_arrow_left.png', WHITE, [(15, 24), (9, 32), (15, 40)])
    tab('icon_arrow_right.png', WHITE, [(9, 24), (15, 32), (9, 40)])
    tab('icon_arrow_right_pressed.png', ACCENT, [(9, 24), (15, 32), (9, 40)])
    house = [polyline((10, 24), (24, 11), (38, 24)), polyline((14, 21), (14, 37), (34, 37), (34, 21)),
             polyline((21, 37), (21, 29), (27, 29), (27, 37))]
    back = [polyline((18, 14), (10, 22), (18, 30)), polyline((10, 22), (30, 22)),
            polyline((30, 22), (34, 24), (36, 29), (34, 34), (28, 36), (20, 36))]
    glyph('icon_home_right_panel.png', 48, house, WHITE, width=2.5)
    glyph('icon_home_right_panel_pressed.png', 48, house, ACCENT, width=2.5)
    glyph('icon_right_panel_back.png', 48, back, WHITE, width=2.5)
    glyph('icon_right_panel_back_pressed.png', 48, back, ACCENT, width=2.5)
    # The toolbar's two hidden buttons (mirror to the TV, whiteboard page).
    tv = [rrect(9, 12, 39, 32, 2), line(18, 38, 30, 38), line(24, 32, 24, 38),
          polyline((20, 19), (24, 23), (28, 19)), line(24, 16, 24, 23)]
    board = [rrect(10, 10, 38, 32, 1), line(24, 32, 18, 40), line(24, 32, 30, 40),
             line(15, 17, 33, 17), line(15, 22, 33, 22), line(15, 27, 26, 27)]
    glyph('icon_tvmirror_normal.png', 48, tv, WHITE, width=2.5)
    glyph('icon_whiteboard_normal.png', 48, board, WHITE, width=2.5)
    return 0


if __name__ == '__main__':
    sys.exit(main())
