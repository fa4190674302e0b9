#!/usr/bin/env python3
"""Writes res/res/faq.pdf, the client's short help document, as a plain PDF (built-in Helvetica,
no external tools). Edit the text below and run the script again; the PDF is committed."""
import os
import zlib

TITLE = 'Screen Share - Frequently Asked Questions'

SECTIONS = [
    ('What does this client do?', [
        'It shows this PC on a television or large display that runs the receiver software, on',
        'the same local network: the picture as H.264 video and the system sound as audio. The',
        'receiver can send touch, mouse and key events back, and you can preview the receiver\'s',
        'own screen in a window.']),
    ('The list of receivers stays empty', [
        'The client looks for receivers by broadcast on the local network. Make sure the PC and',
        'the receiver are on the same network (same Wi-Fi or the same wired segment), that the',
        'receiver software is running, and that no firewall blocks UDP port 48689. Then press',
        '"Scan again".']),
    ('The receiver asks for a PIN', [
        'Some receivers show a four-digit PIN on screen. Type it into the dialog that opens when',
        'you connect; a wrong PIN lets you try again.']),
    ('What can I show?', [
        'After connecting, choose the whole screen or, where the display driver is installed, an',
        'extended screen that the receiver shows as a second monitor. Press "Start casting" to',
        'begin and "Stop casting" to end. The receiver can also start and stop casting itself.']),
    ('Options', [
        'The menu in the title bar sets the picture (full screen or keep the aspect ratio), speed',
        'or quality first, whether the sound is sent, whether the mouse pointer is shown and',
        'whether the receiver\'s touch input controls this PC. Options take effect at once and',
        'are kept for the next start.']),
    ('The picture stutters or lags', [
        'Use a wired connection or a strong Wi-Fi signal, choose "Speed first", and close',
        'programs that use much of the network or the processor.']),
    ('There is no sound on the receiver', [
        'Check that sound is switched on in the options and that the PC plays through its',
        'default output device.']),
    ('Where are the log files?', [
        'The client writes its log (NorvaltClient.txt) and, after a crash, a dump file into its',
        'data folder (~/.local/share/NorvaltClient). Please include them when you report a',
        'problem.']),
    ('The client is already running', [
        'Only one copy runs per user. Starting it again brings the running window to the front;',
        'when the window is hidden, use the tray icon.']),
]


def escape(text):
    return text.replace('\\', '\\\\').replace('(', '\\(').replace(')', '\\)')


def page_stream():
    lines = ['BT', '/F2 18 Tf', '56 780 Td', '(%s) Tj' % escape(TITLE)]
    y = 780
    ops = []
    cursor = 780
    for heading, body in SECTIONS:
        cursor -= 34
        ops.append(('/F2 12 Tf', cursor, heading))
        for row in body:
            cursor -= 16
            ops.append(('/F1 10.5 Tf', cursor, row))
    for font, new_y, text in ops:
        lines.append('0 %d Td' % (new_y - y))
        lines.append(font)
        lines.append('(%s) Tj' % escape(text))
        y = new_y
    lines.append('ET')
    # A thin accent rule under the title.
    lines += ['0.306 0.486 1 RG', '1.2 w', '56 770 m 539 770 l S']
    return '\n'.join(lines).encode('latin-1')


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'res', 'faq.pdf')
    content = zlib.compress(page_stream(), 9)
    objects = [
        b'<< /Type /Catalog /Pages 2 0 R >>',
        b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
        b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] '
        b'/Resources << /Font << /F1 4 0 R /F2 5 0 R >> >> /Contents 6 0 R >>',
        b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
        b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>',
        b'<< /Length %d /Filter /FlateDecode >>\nstream\n' % len(content) + content + b'\nendstream',
        b'<< /Title (%s) /Producer (make-faq-pdf) >>' % escape(TITLE).encode('latin-1'),
    ]
    data = bytearray(b'%PDF-1.4\n%\xe2\xe3\xcf\xd3\n')
    offsets = []
    for i, obj in enumerate(objects, 1):
        offsets.append(len(data))
        data += b'%d 0 obj\n' % i + obj + b'\nendobj\n'
    xref = len(data)
    data += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objects) + 1)
    for off in offsets:
        data += b'%010d 00000 n \n' % off
    data += b'trailer\n<< /Size %d /Root 1 0 R /Info 7 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (
        len(objects) + 1, xref)
    with open(out, 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    main()
