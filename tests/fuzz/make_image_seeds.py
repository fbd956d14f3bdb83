#!/usr/bin/env python3
"""Writes the small images for the chip that seed fuzz_target_image, and the damaged ones
kept as its regression inputs (the unit tests of the loader read the same files).

  tests/fuzz/make_image_seeds.py tests/fuzz/corpus/target_image

The good image is the least the loader accepts: the reset vector and the configuration
words of the board in boot flash, code with a CP0 move to rewrite, a symbol table and
the section names. Each damaged one changes a field of it the way a crafted file would.
"""
import struct
import sys
from pathlib import Path

ET_EXEC, EM_MIPS, PT_LOAD = 2, 8, 1
SHT_PROGBITS, SHT_SYMTAB, SHT_STRTAB = 1, 2, 3
SHF_ALLOC, SHF_EXECINSTR = 2, 4
EF_MIPS_ARCH_32R2 = 0x70000000

# mfc0 $t0, Count; b .; nop; nop
CODE = struct.pack("<4I", 0x40084800, 0x1000FFFF, 0, 0)
# DEVCFG3 .. DEVCFG0 of the board
CONFIG = struct.pack("<4I", 0xCFFFFFFF, 0xFFF9FFD9, 0xFF74DF59, 0x7FFFFFFB)


def image(patch=None, code=None):
    """The good image as a dict of its parts, changed by patch(parts), then laid out."""
    code = code or CODE
    parts = {
        "segments": [  # vaddr, paddr, data
            [0xBFC00000, 0x1FC00000, code],
            [0xBFC00BF0, 0x1FC00BF0, CONFIG],
        ],
        "sections": [],  # filled below: name, type, flags, addr, data, link, entsize
        "extra": b"",  # bytes appended after everything
        "header": {},
        "phdr": {},  # index -> field overrides
        "shdr": {},
    }
    strtab = b"\0_data_start\0_bss_end\0_stack_top\0main\0"
    symbols = b"".join([
        struct.pack("<IIIBBH", 0, 0, 0, 0, 0, 0),
        struct.pack("<IIIBBH", 1, 0x80000000, 0, 0, 0, 0xFFF1),
        struct.pack("<IIIBBH", 13, 0x80000010, 0, 0, 0, 0xFFF1),
        struct.pack("<IIIBBH", 22, 0x80010000, 0, 0, 0, 0xFFF1),
        struct.pack("<IIIBBH", 33, 0xBFC00000, 16, 0x12, 0, 1),  # main: a global function
    ])
    parts["sections"] = [
        [".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 0xBFC00000, code, 0, 0],
        [".config", SHT_PROGBITS, SHF_ALLOC, 0xBFC00BF0, CONFIG, 0, 0],
        [".symtab", SHT_SYMTAB, 0, 0, symbols, 4, 16],
        [".strtab", SHT_STRTAB, 0, 0, strtab, 0, 0],
        [".shstrtab", SHT_STRTAB, 0, 0, None, 0, 0],
    ]
    if patch:
        patch(parts)
    return layout(parts)


def layout(parts):
    sections = parts["sections"]
    names = b"\0"
    name_offsets = []
    for section in sections:
        name_offsets.append(len(names))
        names += section[0].encode() + b"\0"
    for section in sections:
        if section[4] is None:
            section[4] = names
    segments = parts["segments"]
    phoff = 52
    body = bytearray(b"\0" * (phoff + 32 * len(segments)))
    segment_offsets = []
    for _, _, data in segments:
        segment_offsets.append(len(body))
        body += data
    section_offsets = []
    for section in sections:
        placed = None
        for (vaddr, _, data), offset in zip(segments, segment_offsets):
            if section[2] & SHF_ALLOC and section[3] == vaddr and section[4] == data:
                placed = offset
        if placed is None:
            placed = len(body)
            body += section[4]
        section_offsets.append(placed)
    while len(body) % 4:
        body += b"\0"
    shoff = len(body)
    shdrs = [struct.pack("<10I", *([0] * 10))]
    for i, (section, offset) in enumerate(zip(sections, section_offsets), start=1):
        fields = dict(name=name_offsets[i - 1], type=section[1], flags=section[2], addr=section[3], offset=offset,
                      size=len(section[4]), link=section[5], info=1 if section[1] == SHT_SYMTAB else 0, align=4,
                      entsize=section[6])
        fields.update(parts["shdr"].get(i, {}))
        shdrs.append(struct.pack("<10I", *(fields[k] for k in
                                            ("name", "type", "flags", "addr", "offset", "size", "link", "info",
                                             "align", "entsize"))))
    body += b"".join(shdrs)
    for i, ((vaddr, paddr, data), offset) in enumerate(zip(segments, segment_offsets)):
        fields = dict(type=PT_LOAD, offset=offset, vaddr=vaddr, paddr=paddr, filesz=len(data), memsz=len(data),
                      flags=5, align=4)
        fields.update(parts["phdr"].get(i, {}))
        struct.pack_into("<8I", body, phoff + 32 * i,
                         *(fields[k] for k in ("type", "offset", "vaddr", "paddr", "filesz", "memsz", "flags", "align")))
    header = dict(type=ET_EXEC, machine=EM_MIPS, version=1, entry=0xBFC00000, phoff=phoff, shoff=shoff,
                  flags=EF_MIPS_ARCH_32R2, ehsize=52, phentsize=32, phnum=len(segments), shentsize=40,
                  shnum=len(sections) + 1, shstrndx=len(sections))
    header.update(parts["header"])
    ident = b"\x7fELF\x01\x01\x01" + b"\0" * 9
    struct.pack_into("<16sHHIIIIIHHHHHH", body, 0, ident,
                     *(header[k] for k in ("type", "machine", "version", "entry", "phoff", "shoff", "flags", "ehsize",
                                           "phentsize", "phnum", "shentsize", "shnum", "shstrndx")))
    return bytes(body) + parts["extra"]


def set_phdr(index, **fields):
    return lambda parts: parts["phdr"].setdefault(index, {}).update(fields)


def set_shdr(index, **fields):
    return lambda parts: parts["shdr"].setdefault(index, {}).update(fields)


def names_at_end(parts):
    # the section name table moved to the last bytes of the file, unterminated, its size
    # running far past the end
    parts["extra"] = b"A" * 16
    parts["shdr"][5] = {"offset": len(image()), "size": 0x10000}


def odd_section_name(parts):
    # an allocated section in no segment, whose name holds a line break
    parts["sections"].insert(2, [".odd\nname", SHT_PROGBITS, SHF_ALLOC, 0xBFC00100, b"\x01\x02\x03\x04", 0, 0])
    parts["sections"][3][5] = 5  # .symtab's link: .strtab moved up by one


def overlapping_names(parts):
    # a symbol table of 4096 symbols, each named from a later byte of one long string:
    # 8 MiB of names from a file of 70 KiB
    count = 4096
    strtab = b"\0" + b"A" * count + b"\0"
    symbols = b"".join(struct.pack("<IIIBBH", 1 + i, 0, 0, 0, 0, 0xFFF1) for i in range(count))
    parts["sections"][2][4] = symbols
    parts["sections"][3][4] = strtab


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    good = image()
    (out / "least-image").write_bytes(good)
    damaged = {
        # p_offset + p_filesz wraps at 32 bits and lands inside the file
        "regression-segment-offset-wraps": image(set_phdr(0, offset=0xFFFFF000, filesz=0x1010, memsz=0x1010, vaddr=0x9D000000, paddr=0x1D000000)),
        # a code section whose address + size wraps, so that it seems to lie in its segment
        "regression-section-size-wraps": image(set_shdr(1, size=0xFFFFFFFC, addr=0xBFC00004)),
        # the section name table runs past the end of the file
        "regression-names-past-the-end": image(names_at_end),
        # the file cut in the middle of its section headers
        "regression-truncated": good[: len(good) - 50],
        # a section header table whose offset + size wraps
        "regression-section-table-wraps": image(lambda p: p["header"].update(shoff=0xFFFFFFF0)),
        # a segment past the top of the address space
        "regression-segment-address-wraps": image(set_phdr(1, vaddr=0xFFFFFFF8, paddr=0xFFFFFFF8)),
        # a section's name in a message, with the line break it holds
        "regression-name-with-line-break": image(odd_section_name),
        # names that add up to far more than the file
        "regression-overlapping-names": image(overlapping_names),
        # code that jumps to address 0 (a null function pointer): the run stood still there
        "regression-jump-to-address-0": image(code=struct.pack("<4I", 0x00000008, 0, 0, 0)),  # jr $zero; nop
    }
    for name, data in damaged.items():
        (out / name).write_bytes(data)


if __name__ == "__main__":
    main()
