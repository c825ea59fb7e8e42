#!/usr/bin/env python3
"""Small module files made byte by byte: the fuzzing seeds of the module reader and the hostile
files whose tables make a reader's memory balloon.

    tools/craft_modules.py seeds DIR     minimal ELF64 and PE32+ modules the reader accepts
    tools/craft_modules.py hostile DIR   elf_symbol_bomb.so, elf_name_bomb.so,
                                         pe_export_bomb.aex, pe_resource_bomb.aex: at most a
                                         few hundred KB each, whose tables name the same long
                                         strings over and over

Only the structures the host's reader looks at are filled in; none of these files loads.
"""
import os
import struct
import sys


def property_list():
    """The effect's 13 properties, as its modules carry them."""
    def prop(key, value):
        # Four-character codes are stored with their first character last.
        return (b"MIB8" + key[::-1] + struct.pack("<II", 0, len(value)) + value +
                b"\0" * (-len(value) % 4))

    def pascal(text, room):
        return bytes([len(text)]) + text + b"\0" * (room - 1 - len(text))

    props = [
        prop(b"kind", b"eFKT"[::-1]),
        prop(b"name", pascal(b"ZT Metronova", 16)),
        prop(b"catg", pascal(b"ztlabs.dev", 12)),
        prop(b"8664", b"EffectMain\0\0"),
        prop(b"ePVR", struct.pack("<HH", 2, 0)),
        prop(b"eSVR", struct.pack("<HH", 13, 29)),
        prop(b"eVER", struct.pack("<I", 525825)),
        prop(b"eINF", struct.pack("<H", 0)),
        prop(b"eGLO", struct.pack("<I", 0x02000006)),
        prop(b"eGL2", struct.pack("<I", 0x08201408)),
        prop(b"eMNA", pascal(b"ZT_Metronova", 16)),
        prop(b"aeFL", struct.pack("<I", 0)),
        prop(b"eURL", pascal(b"", 4)),
    ]
    return struct.pack("<HII", 1, 0, len(props)) + b"".join(props)


# ---------------------------------------------------------------------------------------------
# ELF64

SHT_PROGBITS, SHT_STRTAB, SHT_DYNSYM = 1, 3, 11


def elf(sections, symbol_names=(), repeat_dynsym=1, machine=62):
    """An ELF64 shared object: the named PROGBITS sections, a dynamic symbol table whose global
    symbols carry `symbol_names`, and section headers; the dynamic symbol table's header is
    repeated `repeat_dynsym` times."""
    body = bytearray(64 + 56)  # the file header, then one program header
    shstr = bytearray(b"\0.shstrtab\0")
    headers = [bytes(64)]

    def add(name, kind, data, link=0, entsize=0):
        nonlocal body
        while len(body) % 8:
            body.append(0)
        offset = len(body)
        body += data
        name_at = 1
        if name != ".shstrtab":
            name_at = len(shstr)
            shstr.extend(name.encode() + b"\0")
        headers.append(struct.pack("<IIQQQQIIQQ", name_at, kind, 2, 0, offset, len(data), link,
                                   1, 8, entsize))
        return len(headers) - 1

    dynstr = bytearray(b"\0")
    symbols = bytearray(24)
    name_offsets = {}  # a name given twice is stored once
    for name in symbol_names:
        if name not in name_offsets:
            name_offsets[name] = len(dynstr)
            dynstr += name + b"\0"
        symbols += struct.pack("<IBBHQQ", name_offsets[name], 0x12, 0, 7, 0x1000, 16)
    strings_index = add(".dynstr", SHT_STRTAB, bytes(dynstr))
    dynsym = add(".dynsym", SHT_DYNSYM, bytes(symbols), link=strings_index, entsize=24)
    for _ in range(repeat_dynsym - 1):
        headers.append(headers[dynsym])
    for name, data in sections:
        add(name, SHT_PROGBITS, data)
    names_index = add(".shstrtab", SHT_STRTAB, bytes(shstr))
    while len(body) % 8:
        body.append(0)
    table = len(body)
    body += b"".join(headers)
    header = (b"\x7fELF" + bytes([2, 1, 1, 0]) + bytes(8) +
              struct.pack("<HHIQQQIHHHHHH", 3, machine, 1, 0, 64, table, 0, 64, 56, 1, 64,
                          len(headers), names_index))
    # One loadable segment: the whole file, read-only, at address 0.
    load = struct.pack("<IIQQQQQQ", 1, 4, 0, 0, 0, len(body), len(body), 0x1000)
    body[:64 + 56] = header + load
    return bytes(body)


# ---------------------------------------------------------------------------------------------
# PE32+

class Section:
    """One section's raw data, laid out at virtual address `rva`; `put` returns an item's RVA."""

    def __init__(self, rva):
        self.rva = rva
        self.data = bytearray()

    def put(self, data, align=4):
        while len(self.data) % align:
            self.data.append(0)
        at = self.rva + len(self.data)
        self.data += data
        return at


def pe(section, exports=None, imports=None, resources=None, machine=0x8664, sections=1):
    """A PE32+ DLL with one section holding everything; `exports`, `imports` and `resources` are
    (rva, size) data directories already put into it."""
    file_align = 0x200
    headers = bytearray(0x40)
    headers[0:2] = b"MZ"
    headers[0x3C:0x40] = struct.pack("<I", 0x40)
    optional_size = 112 + 16 * 8
    headers += b"PE\0\0" + struct.pack("<HHIIIHH", machine, sections, 0, 0, 0, optional_size,
                                       0x2022)
    optional = bytearray(optional_size)
    optional[0:2] = struct.pack("<H", 0x20B)
    optional[24:32] = struct.pack("<Q", 0x180000000)  # image base
    optional[32:40] = struct.pack("<II", 0x1000, file_align)  # section and file alignment
    optional[40:52] = struct.pack("<HHHHHH", 6, 0, 0, 0, 6, 0)  # OS and subsystem versions
    image_size = section.rva + (len(section.data) + 0xFFF) // 0x1000 * 0x1000
    optional[56:64] = struct.pack("<II", image_size, file_align)  # image and header sizes
    optional[68:70] = struct.pack("<H", 2)  # subsystem
    optional[108:112] = struct.pack("<I", 16)
    for index, directory in ((0, exports), (1, imports), (2, resources)):
        if directory:
            optional[112 + index * 8:120 + index * 8] = struct.pack("<II", *directory)
    headers += optional
    raw_size = (len(section.data) + file_align - 1) // file_align * file_align
    for _ in range(sections):
        headers += struct.pack("<8sIIII12xI", b".rdata", len(section.data), section.rva,
                               raw_size, file_align, 0x40000040)
    headers += bytes(file_align - len(headers))
    return bytes(headers) + bytes(section.data) + bytes(raw_size - len(section.data))


def export_directory(s, names):
    name_rvas = [s.put(n + b"\0", 1) for n in names]
    table = s.put(b"".join(struct.pack("<I", r) for r in name_rvas))
    directory = s.put(struct.pack("<IIHHIIIIIII", 0, 0, 0, 0, 0, 1, 0, len(names), 0, table, 0))
    return directory, 40


def import_directory(s, dlls):
    name_rvas = [s.put(d + b"\0", 1) for d in dlls]
    entries = b"".join(struct.pack("<IIIII", 0, 0, 0, r, 0) for r in name_rvas) + bytes(20)
    return s.put(entries), len(entries)


def resource_directory(s, data, repeat=(1, 1, 1), type_name="PIPL", long_name=None):
    """The tree type -> name -> language -> data. Each level's entries all lead to one shared
    directory below, `repeat` entries at each level. With `long_name`, the name entries are that
    text instead of the number 16000."""
    root = bytearray()
    dir_size = lambda n: 16 + 8 * n
    type_at = 0
    name_at = dir_size(repeat[0])
    lang_at = name_at + dir_size(repeat[1])
    data_entry_at = lang_at + dir_size(repeat[2])
    strings_at = data_entry_at + 16
    type_string = struct.pack("<H", len(type_name)) + type_name.encode("utf-16-le")
    name_string_at = strings_at + len(type_string)
    name_string = b""
    if long_name is not None:
        name_string = struct.pack("<H", len(long_name)) + long_name.encode("utf-16-le")
    data_at = name_string_at + len(name_string)
    data_at += -data_at % 4

    def directory(entries):
        named = sum(1 for e in entries if e[0] & 0x80000000)
        out = struct.pack("<IIHHHH", 0, 0, 0, 0, named, len(entries) - named)
        for name, child in entries:
            out += struct.pack("<II", name, child)
        return out

    root += directory([(0x80000000 | strings_at, 0x80000000 | name_at)] * repeat[0])
    name_field = 16000 if long_name is None else 0x80000000 | name_string_at
    root += directory([(name_field, 0x80000000 | lang_at)] * repeat[1])
    root += directory([(1033, data_entry_at)] * repeat[2])
    base = s.rva + len(s.data) + (-len(s.data) % 4)
    root += struct.pack("<IIII", base + data_at, len(data), 0, 0)
    root += type_string + name_string
    root += bytes(data_at - len(root)) + data
    return s.put(bytes(root)), len(root)


def minimal_pe(**options):
    s = Section(0x1000)
    exports = export_directory(s, [b"EffectMain", b"PluginDataEntryFunction2"])
    imports = import_directory(s, [b"KERNEL32.dll", b"msvcrt.dll"])
    resources = resource_directory(s, property_list())
    return pe(s, exports, imports, resources, **options)


def minimal_elf(**options):
    return elf([(".pipl", property_list())], [b"EffectMain", b"PluginDataEntryFunction2"],
               **options)


# ---------------------------------------------------------------------------------------------
# Hostile tables

LONG_NAME = b"N" * 4000


def elf_symbol_bomb():
    """6000 section headers that all name one table of 40 symbols, each called a 4000-character
    name: 240,000 exports of 4 KB read from 400 KB."""
    return elf([(".pipl", property_list())], [LONG_NAME] * 40, repeat_dynsym=6000)


def elf_name_bomb():
    """One table of 20,000 symbols, each called the same 4000-character name."""
    return elf([(".pipl", property_list())], [LONG_NAME] * 20000)


def pe_export_bomb():
    """200,000 export names that all point at one 4000-character name."""
    s = Section(0x1000)
    name = s.put(LONG_NAME + b"\0", 1)
    table = s.put(struct.pack("<I", name) * 200000)
    directory = s.put(struct.pack("<IIHHIIIIIII", 0, 0, 0, 0, 0, 1, 0, 200000, 0, table, 0))
    return pe(s, exports=(directory, 40))


def pe_resource_bomb():
    """A resource tree of 15 types x 64 names x 64 languages sharing their directories, every
    type and name called by one 2000-character text: 61,440 leaves of 12 KB each."""
    s = Section(0x1000)
    text = "\u4e00" * 2000
    resources = resource_directory(s, property_list(), repeat=(15, 64, 64), type_name=text,
                                   long_name=text)
    return pe(s, resources=resources)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("seeds", "hostile"):
        sys.exit(__doc__)
    out = sys.argv[2]
    os.makedirs(out, exist_ok=True)
    if sys.argv[1] == "seeds":
        files = {"minimal.so": minimal_elf(), "minimal.aex": minimal_pe(),
                 "aarch64.so": minimal_elf(machine=183)}
    else:
        files = {"elf_symbol_bomb.so": elf_symbol_bomb(), "elf_name_bomb.so": elf_name_bomb(),
                 "pe_export_bomb.aex": pe_export_bomb(),
                 "pe_resource_bomb.aex": pe_resource_bomb()}
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
