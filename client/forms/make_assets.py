#!/usr/bin/env python3
"""Draws the program's icon and the window's side picture.

Writes Brelvik.ico (16x16 and 32x32, 16 colours) and SidePicture.bmp
(164x314, 8 bits per pixel, 256-colour palette, uncompressed) beside this
script. Standard library only; run it again after changing a drawing.
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# The 16 colours of the standard VGA palette, by index.
VGA = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
       (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
       (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
BLACK, DGREEN, NAVY, TEAL, SILVER, GREY, YELLOW, BLUE, CYAN, WHITE = 0, 2, 4, 6, 7, 8, 11, 12, 14, 15
CLEAR = None


def draw_icon(n):
    """One icon image of n x n pixels: rows top-down of VGA indices or CLEAR."""
    s = n / 32.0
    img = [[CLEAR] * n for _ in range(n)]

    def put(x, y, c):
        if 0 <= x < n and 0 <= y < n:
            img[y][x] = c

    # The computer case, grey, on the right.
    cx0, cx1, cy0, cy1 = round(20 * s), round(30 * s), round(4 * s), round(29 * s)
    for y in range(cy0, cy1 + 1):
        for x in range(cx0, cx1 + 1):
            edge = x in (cx0, cx1) or y in (cy0, cy1)
            put(x, y, BLACK if edge else (SILVER if x < cx1 - max(1, round(2 * s)) else GREY))
    for slot in (8, 12):  # drive bays
        y = round(slot * s)
        for x in range(cx0 + max(1, round(2 * s)), cx1 - max(1, round(2 * s))):
            put(x, y, GREY)
    put(cx0 + max(1, round(3 * s)), round(22 * s), DGREEN)  # power lamp
    # The globe, blue with green land, on the left.
    gx, gy, r = 11.5 * s, 18.5 * s, 10.5 * s
    for y in range(n):
        for x in range(n):
            d = math.hypot(x + 0.5 - gx - 0.5 * s, y + 0.5 - gy)
            if d <= r:
                u, v = (x + 0.5 - gx) / r, (y + 0.5 - gy) / r
                land = math.sin(u * 5.5 + 1.0) * math.cos(v * 4.0 - 0.5) > 0.35
                light = u + v < -0.7
                c = DGREEN if land else (CYAN if light else BLUE)
                if d > r - max(1.0, 1.2 * s):
                    c = NAVY
                put(x, y, c)
    # The yellow arrow above the globe, pointing at the case.
    ay = round(6 * s)
    for x in range(round(2 * s), round(15 * s)):
        for t in range(-max(1, round(1.5 * s)) + 1, max(1, round(1.5 * s))):
            put(x, ay + t, YELLOW)
    head = max(2, round(5 * s))
    for i in range(head):
        for t in range(-(head - i) + 1, head - i):
            put(round(15 * s) + i, ay + t, YELLOW)
    return img


def icon_image(img):
    n = len(img)
    header = struct.pack('<IiiHHIIiiII', 40, n, 2 * n, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in VGA)
    xor_stride = ((n * 4 + 31) // 32) * 4
    and_stride = ((n + 31) // 32) * 4
    xor, mask = b'', b''
    for row in reversed(img):
        bits = bytearray(xor_stride)
        m = bytearray(and_stride)
        for x, c in enumerate(row):
            if c is CLEAR:
                m[x // 8] |= 0x80 >> (x % 8)
                c = 0
            bits[x // 2] |= c << (4 if x % 2 == 0 else 0)
        xor += bytes(bits)
        mask += bytes(m)
    return header + palette + xor + mask


def write_icon(path):
    images = [icon_image(draw_icon(n)) for n in (16, 32)]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, data in zip((16, 32), images):
        out += struct.pack('<BBBBHHII', n, n, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    with open(path, 'wb') as f:
        f.write(out + b''.join(images))


def side_palette():
    """256 colours: a blue ramp through to white, a silver ramp, screen blues."""
    pal = []
    for i in range(128):  # deep blue -> light blue -> white
        t = i / 127.0
        if t < 0.6:
            u = t / 0.6
            pal.append((int(8 + 62 * u), int(26 + 104 * u), int(80 + 150 * u)))
        else:
            u = (t - 0.6) / 0.4
            pal.append((int(70 + 185 * u), int(130 + 125 * u), int(230 + 25 * u)))
    for i in range(96):  # dark grey -> silver -> white, slightly cool
        t = i / 95.0
        v = int(40 + 215 * t)
        pal.append((v, v, min(255, v + 8)))
    for i in range(32):  # the screen: navy to cyan
        t = i / 31.0
        pal.append((int(10 + 60 * t), int(40 + 170 * t), int(110 + 140 * t)))
    return pal


def clamp(v):
    return max(0, min(255, int(v)))


def bezier(p0, p1, p2, t):
    a, b, c = (1 - t) ** 2, 2 * (1 - t) * t, t * t
    return (a * p0[0] + b * p1[0] + c * p2[0], a * p0[1] + b * p1[1] + c * p2[1])


def draw_side(w, h):
    """The side picture as rows top-down of RGB tuples."""
    img = []
    for y in range(h):
        row = []
        for x in range(w):
            t = y / (h - 1)
            r, g, b = 22 - 10 * t, 70 - 35 * t, 165 - 55 * t
            if y % 3 == 0:  # fine horizontal lines
                r, g, b = r * 0.82, g * 0.82, b * 0.82
            # the flare: a glow with a horizontal streak in the upper part
            dx, dy = x - 112, y - 72
            glow = 0.85 * math.exp(-(dx * dx + dy * dy) / (2 * 22 ** 2))
            glow += 0.55 * math.exp(-dy * dy / 8.0) * math.exp(-dx * dx / (2 * 70 ** 2))
            glow += 0.35 * math.exp(-dx * dx / 6.0) * math.exp(-dy * dy / (2 * 40 ** 2))
            glow = min(1.0, glow)
            r, g, b = r + (255 - r) * glow, g + (255 - g) * glow, b + (255 - b) * glow
            row.append((r, g, b))
        img.append(row)

    # the flat-panel monitor in the lower half
    mx0, mx1, my0, my1 = 22, 132, 178, 252
    for y in range(my0, my1 + 1):
        for x in range(mx0, mx1 + 1):
            inner = mx0 + 6 <= x <= mx1 - 6 and my0 + 6 <= y <= my1 - 10
            if inner:
                u = (y - my0) / (my1 - my0)
                v = (x - mx0) / (mx1 - mx0)
                img[y][x] = (20 + 40 * v, 60 + 120 * (1 - u) * v, 130 + 100 * (1 - u))
            else:
                shade = 150 + 90 * (1 - (y - my0) / (my1 - my0))
                if x in (mx0, mx1) or y in (my0, my1):
                    shade = 90
                img[y][x] = (shade, shade, shade + 6)
    for y in range(my1 + 1, my1 + 16):  # neck
        for x in range(70, 86):
            s = 120 + 80 * (1 - abs(x - 78) / 8)
            img[y][x] = (s, s, s + 6)
    for y in range(my1 + 16, my1 + 24):  # foot
        for x in range(40, 118):
            if ((x - 79) / 39.0) ** 2 + ((y - my1 - 20) / 4.0) ** 2 <= 1:
                s = 210 - 12 * (y - my1 - 16)
                img[y][x] = (s, s, s + 6)

    # a broad white arrow sweeping in from the right into the screen
    p0, p1, p2 = (170, 128), (118, 120), (96, 196)
    pts = [bezier(p0, p1, p2, i / 200.0) for i in range(201)]
    for y in range(110, 215):
        for x in range(60, w):
            best, bi = 1e9, 0
            for i in range(0, 201, 2):
                d = (x - pts[i][0]) ** 2 + (y - pts[i][1]) ** 2
                if d < best:
                    best, bi = d, i
            width = 5 + 8 * (bi / 200.0)
            if bi < 170 and best <= width * width:
                edge = math.sqrt(best) > width - 1.2
                img[y][x] = (225, 235, 250) if edge else (255, 255, 255)
    # arrow head pointing along the curve's end
    ex, ey = pts[170]
    tx, ty = pts[200][0] - pts[160][0], pts[200][1] - pts[160][1]
    tl = math.hypot(tx, ty)
    tx, ty = tx / tl, ty / tl
    nx, ny = -ty, tx
    tip = (ex + tx * 24, ey + ty * 24)
    a = (ex + nx * 17, ey + ny * 17)
    c = (ex - nx * 17, ey - ny * 17)

    def inside(px, py):
        def side(p, q):
            return (q[0] - p[0]) * (py - p[1]) - (q[1] - p[1]) * (px - p[0])
        s1, s2, s3 = side(a, tip), side(tip, c), side(c, a)
        return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)

    for y in range(150, 240):
        for x in range(50, 150):
            if inside(x + 0.5, y + 0.5):
                img[y][x] = (255, 255, 255)
    return [[(clamp(r), clamp(g), clamp(b)) for r, g, b in row] for row in img]


def write_side(path):
    w, h = 164, 314
    pal = side_palette()
    cache = {}

    def nearest(c):
        if c not in cache:
            cache[c] = min(range(256), key=lambda i: (pal[i][0] - c[0]) ** 2 * 3 +
                           (pal[i][1] - c[1]) ** 2 * 4 + (pal[i][2] - c[2]) ** 2 * 2)
        return cache[c]

    img = draw_side(w, h)
    stride = (w + 3) & ~3
    pixels = b''
    for row in reversed(img):
        line = bytes(nearest(c) for c in row)
        pixels += line + b'\0' * (stride - w)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in pal)
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 8, 0, len(pixels), 3780, 3780, 256, 0)
    offset = 14 + len(info) + len(palette)
    head = struct.pack('<2sIHHI', b'BM', offset + len(pixels), 0, 0, offset)
    with open(path, 'wb') as f:
        f.write(head + info + palette + pixels)


if __name__ == '__main__':
    write_icon(os.path.join(HERE, 'Brelvik.ico'))
    write_side(os.path.join(HERE, 'SidePicture.bmp'))
