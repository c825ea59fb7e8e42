#!/usr/bin/env python3
"""Damaged copies of a module, and what the command does with them.

    module_mutants.py run [--wine] [--jobs N] [--timeout S] PROGRAM MODULE COUNT SEED
        Makes COUNT copies of MODULE with 1 to 3 bytes changed where the system loader looks
        (ELF: the file header, the program headers and the dynamic section; PE: the headers and
        section table, the import directory and the base relocations), runs
        `PROGRAM about --module COPY` on each (under wine with --wine) and prints how each
        ended. Exits 1 when any run was killed by a signal, ran past S seconds (default 60),
        exited other than 0, 1 or 2, or failed without exactly one line on standard error
        naming the copy (under wine, lines of wine's own starting "wine: " aside); 77 when
        PROGRAM or MODULE does not exist.

    module_mutants.py patch MODULE OUT WHERE HEX
        Writes a copy of MODULE with the code at WHERE replaced by the bytes HEX: WHERE is
        "init" (ELF: the .init section; PE: the DLL entry point) or an exported function's name.

The same seed gives the same copies. PE files are read with Debian's python3-pefile, so run
this with /usr/bin/python3.
"""
import argparse
import collections
import concurrent.futures
import os
import random
import struct
import subprocess
import sys
import tempfile

SKIPPED = 77  # what CTest is told means "skipped"

# ---------------------------------------------------------------------------------------------
# Where things are

def elf_sections(data):
    table, = struct.unpack_from("<Q", data, 0x28)
    entry_size, count, names_index = struct.unpack_from("<HHH", data, 0x3A)
    sections = []
    for i in range(count):
        name, kind, _, address, offset, size, link = struct.unpack_from(
            "<IIQQQQI", data, table + i * entry_size)
        sections.append(dict(name=name, kind=kind, address=address, offset=offset, size=size,
                             link=link))
    names = sections[names_index]
    for s in sections:
        end = data.index(b"\0", names["offset"] + s["name"])
        s["name"] = data[names["offset"] + s["name"]:end].decode()
    return sections


def elf_code_offset(data, where):
    sections = elf_sections(data)
    if where == "init":
        return next(s["offset"] for s in sections if s["name"] == ".init")
    dynsym = next(s for s in sections if s["name"] == ".dynsym")
    strings = sections[dynsym["link"]]
    for at in range(dynsym["offset"], dynsym["offset"] + dynsym["size"], 24):
        name_at, _, _, _, value, _ = struct.unpack_from("<IBBHQQ", data, at)
        end = data.index(b"\0", strings["offset"] + name_at)
        if data[strings["offset"] + name_at:end].decode() == where:
            s = next(s for s in sections
                     if s["address"] <= value < s["address"] + s["size"] and s["kind"] != 8)
            return s["offset"] + value - s["address"]
    raise SystemExit(f"no exported function {where}")


def elf_regions(data):
    """The file header, the program headers and the dynamic section, as (start, end)."""
    phoff, = struct.unpack_from("<Q", data, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", data, 0x36)
    regions = [(0, 64), (phoff, phoff + phentsize * phnum)]
    for i in range(phnum):
        kind, _, offset, _, _, size = struct.unpack_from("<IIQQQQ", data, phoff + i * phentsize)
        if kind == 2:  # PT_DYNAMIC
            regions.append((offset, offset + size))
    return regions


def pe_file():
    import pefile  # Debian's python3-pefile: run with /usr/bin/python3
    return pefile


def pe_code_offset(path, where):
    pe = pe_file().PE(path, fast_load=False)
    if where == "init":
        return pe.get_offset_from_rva(pe.OPTIONAL_HEADER.AddressOfEntryPoint)
    for symbol in pe.DIRECTORY_ENTRY_EXPORT.symbols:
        if symbol.name and symbol.name.decode() == where:
            return pe.get_offset_from_rva(symbol.address)
    raise SystemExit(f"no exported function {where}")


def pe_regions(path):
    """The headers and section table, the import directory and the base relocations."""
    pe = pe_file().PE(path, fast_load=True)
    regions = [(0, pe.OPTIONAL_HEADER.SizeOfHeaders)]
    for index in (1, 5):  # import directory, base relocations
        directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[index]
        if directory.VirtualAddress and directory.Size:
            start = pe.get_offset_from_rva(directory.VirtualAddress)
            regions.append((start, start + directory.Size))
    return regions


# ---------------------------------------------------------------------------------------------
# The run

def mutants(original, regions, count, seed):
    rng = random.Random(seed)
    weights = [end - start for start, end in regions]
    for _ in range(count):
        data = bytearray(original)
        for _ in range(rng.randint(1, 3)):
            start, end = rng.choices(regions, weights)[0]
            data[rng.randrange(start, end)] = rng.randrange(256)
        yield bytes(data)


def classify(copy, command, timeout, env, under_wine):
    try:
        result = subprocess.run(command, capture_output=True, timeout=timeout, env=env)
    except subprocess.TimeoutExpired:
        return "BAD: ran past the time limit", ""
    err = result.stderr.decode(errors="replace")
    if under_wine:
        # wine's own notes (an unimplemented function a damaged import table asks for) go to the
        # error stream of every wine process, the child's too; they are not the command's.
        err = "".join(line for line in err.splitlines(keepends=True)
                      if not line.startswith("wine: "))
    if result.returncode < 0:
        return f"BAD: killed by signal {-result.returncode}", err
    if result.returncode == 0:
        return "loaded (exit 0)", err
    if result.returncode not in (1, 2):
        return f"BAD: exit status {result.returncode}", err
    lines = err.splitlines()
    if len(lines) != 1 or not lines[0].startswith(f"metronova: {copy}: ") or not err.endswith("\n"):
        return f"BAD: exit {result.returncode} without one line naming the file", err
    message = lines[0][len(f"metronova: {copy}: "):]
    for known in ("the module crashed while being loaded", "the module crashed in",
                  "the module did not",
                  "the module ended the program", "cannot be loaded"):
        if message.startswith(known):
            return f"refused (exit {result.returncode}): {known} ...", err
    return f"refused (exit {result.returncode}): {message[:60]}", err


def run(args):
    if not os.path.exists(args.program) or not os.path.exists(args.module):
        print(f"skipped: no {args.program} or no {args.module}")
        return SKIPPED
    with open(args.module, "rb") as f:
        original = f.read()
    is_pe = original[:2] == b"MZ"
    regions = pe_regions(args.module) if is_pe else elf_regions(original)
    suffix = ".aex" if is_pe else ".so"
    counts = collections.Counter()
    bad = []
    with tempfile.TemporaryDirectory(prefix="metronova_mutants_") as work:
        env = dict(os.environ, XDG_CACHE_HOME=os.path.join(work, "cache"), WINEDEBUG="-all")
        copies = []
        for i, data in enumerate(mutants(original, regions, args.count, args.seed)):
            copy = os.path.join(work, f"mutant_{i:05d}{suffix}")
            with open(copy, "wb") as f:
                f.write(data)
            copies.append(copy)

        def one(copy):
            command = ([args.wine] if args.wine else []) + [args.program, "about", "--module", copy]
            return copy, classify(copy, command, args.timeout, env, bool(args.wine))

        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            for copy, (outcome, err) in pool.map(one, copies):
                counts[outcome] += 1
                if outcome.startswith("BAD"):
                    bad.append((copy, outcome, err.strip()[:300]))
                    if args.keep:
                        os.replace(copy, os.path.join(args.keep, os.path.basename(copy)))
    print(f"{args.count} mutants of {args.module} (seed {args.seed}):")
    for outcome, n in sorted(counts.items(), key=lambda item: (-item[1], item[0])):
        print(f"  {n:6d}  {outcome}")
    for copy, outcome, err in bad:
        print(f"{os.path.basename(copy)}: {outcome}: {err}")
    print(f"{args.count - len(bad)} passed, {len(bad)} failed")
    return 1 if bad else 0


def patch(args):
    with open(args.module, "rb") as f:
        data = bytearray(f.read())
    code = bytes.fromhex(args.hex)
    at = (pe_code_offset(args.module, args.where) if data[:2] == b"MZ"
          else elf_code_offset(bytes(data), args.where))
    data[at:at + len(code)] = code
    with open(args.out, "wb") as f:
        f.write(data)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    r = commands.add_parser("run")
    r.add_argument("--wine", nargs="?", const="wine", default=None)
    r.add_argument("--jobs", type=int, default=2)
    r.add_argument("--timeout", type=float, default=60)
    r.add_argument("--keep", help="a folder to move the failing copies into")
    r.add_argument("program")
    r.add_argument("module")
    r.add_argument("count", type=int)
    r.add_argument("seed", type=int)
    p = commands.add_parser("patch")
    p.add_argument("module")
    p.add_argument("out")
    p.add_argument("where")
    p.add_argument("hex")
    args = parser.parse_args()
    return run(args) if args.command == "run" else patch(args)


if __name__ == "__main__":
    sys.exit(main())
