#!/usr/bin/env python3
"""Writes data/txt/key_tokens.txt: the display name of each control code, one "%d %s" line per code,
UTF-16LE with a byte-order mark and CRLF line ends. Codes without a line show as "unbinded"."""
import pathlib
import sys

NAMES = {
    0x01: "Esc", 0x02: "1", 0x03: "2", 0x04: "3", 0x05: "4", 0x06: "5", 0x07: "6", 0x08: "7", 0x09: "8",
    0x0A: "9", 0x0B: "0", 0x0C: "-", 0x0D: "=", 0x0E: "Backspace", 0x0F: "Tab",
    0x10: "Q", 0x11: "W", 0x12: "E", 0x13: "R", 0x14: "T", 0x15: "Y", 0x16: "U", 0x17: "I", 0x18: "O",
    0x19: "P", 0x1A: "[", 0x1B: "]", 0x1C: "Enter", 0x1D: "Left Ctrl",
    0x1E: "A", 0x1F: "S", 0x20: "D", 0x21: "F", 0x22: "G", 0x23: "H", 0x24: "J", 0x25: "K", 0x26: "L",
    0x27: ";", 0x28: "'", 0x29: "`", 0x2A: "Left Shift", 0x2B: "\\",
    0x2C: "Z", 0x2D: "X", 0x2E: "C", 0x2F: "V", 0x30: "B", 0x31: "N", 0x32: "M", 0x33: ",", 0x34: ".",
    0x35: "/", 0x36: "Right Shift", 0x37: "Num *", 0x38: "Left Alt", 0x39: "Space", 0x3A: "Caps Lock",
    0x3B: "F1", 0x3C: "F2", 0x3D: "F3", 0x3E: "F4", 0x3F: "F5", 0x40: "F6", 0x41: "F7", 0x42: "F8",
    0x43: "F9", 0x44: "F10", 0x45: "Num Lock", 0x46: "Scroll Lock",
    0x47: "Num 7", 0x48: "Num 8", 0x49: "Num 9", 0x4A: "Num -", 0x4B: "Num 4", 0x4C: "Num 5", 0x4D: "Num 6",
    0x4E: "Num +", 0x4F: "Num 1", 0x50: "Num 2", 0x51: "Num 3", 0x52: "Num 0", 0x53: "Num .",
    0x56: "<>", 0x57: "F11", 0x58: "F12", 0x64: "F13", 0x65: "F14", 0x66: "F15",
    0x8D: "Num =", 0x9C: "Num Enter", 0x9D: "Right Ctrl", 0xB3: "Num ,", 0xB5: "Num /", 0xB7: "Print Screen",
    0xB8: "Right Alt", 0xC5: "Pause", 0xC7: "Home", 0xC8: "Up", 0xC9: "Page Up", 0xCB: "Left",
    0xCD: "Right", 0xCF: "End", 0xD0: "Down", 0xD1: "Page Down", 0xD2: "Insert", 0xD3: "Delete",
    0xDB: "Left Win", 0xDC: "Right Win", 0xDD: "Menu",
    0xEE: "Wheel Up", 0xEF: "Wheel Down", 0xF0: "Left Button", 0xF1: "Right Button", 0xF2: "Middle Button",
}


def main() -> int:
    root = pathlib.Path(__file__).resolve().parents[2]
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / "data" / "txt" / "key_tokens.txt"
    lines = "".join(f"{code} {name}\r\n" for code, name in sorted(NAMES.items()))
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_bytes(b"\xff\xfe" + lines.encode("utf-16-le"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
