#!/usr/bin/env python3
"""The reference side of the mod file benchmark: the same inspection written with Python's
zipfile, json and tomllib (metadata entry, icon, nested jars followed), so that our figures can be
read as ratios.
  reference.py parse <folder> <processes>   prints "<seconds> <files> <records> <failures>"
  reference.py parse-file <file>            prints "<seconds> <peak resident KiB> <resident KiB before>"
"""
import base64
import io
import json
import multiprocessing
import os
import resource
import sys
import time
import tomllib
import zipfile

INFO_FILES = ("mcmod.info", "neimod.info", "cccmod.info")


def text(archive, name):
    try:
        return archive.read(name).decode("utf-8")
    except (KeyError, UnicodeDecodeError, zipfile.BadZipFile, NotImplementedError):
        return None


def icon(archive, name):
    try:
        return "data:image/png;base64," + base64.b64encode(archive.read(name)).decode().rstrip("=")
    except (KeyError, zipfile.BadZipFile):
        return None


def nested(archive, names):
    out = []
    for name in names:
        try:
            inner = zipfile.ZipFile(io.BytesIO(archive.read(name)))
            out += [dict(m, embedded=True) for m in read(inner)]
        except Exception:
            pass
    return out


def clean(t):
    return t.lstrip("\ufeff").replace("\n", "").replace("\r", "")


def read(archive):
    t = text(archive, "quilt.mod.json")
    if t is not None:
        m = json.loads(clean(t))
        loader = m["quilt_loader"]
        meta = loader.get("metadata") or {}
        mod = {"name": meta.get("name", loader["id"]), "version": loader["version"]}
        if "icon" in meta:
            mod["icon"] = icon(archive, meta["icon"])
        return [mod] + nested(archive, loader.get("jars", []))
    t = text(archive, "fabric.mod.json")
    if t is not None:
        m = json.loads(clean(t))
        mod = {"name": m.get("name", m["id"]), "version": m["version"]}
        if "icon" in m:
            mod["icon"] = icon(archive, m["icon"])
        return [mod] + nested(archive, [j["file"] for j in m.get("jars", [])])
    names = set(archive.namelist())
    for toml_name in ("META-INF/neoforge.mods.toml", "META-INF/mods.toml"):
        if toml_name in names:
            doc = tomllib.loads(archive.read(toml_name).decode("utf-8", "replace").lstrip("\ufeff"))
            mods = [{"name": e.get("displayName", e.get("modId", "")),
                     "icon": icon(archive, e.get("logoFile", doc.get("logoFile", "")))}
                    for e in doc.get("mods", [])]
            if "META-INF/MANIFEST.MF" in names:
                archive.read("META-INF/MANIFEST.MF")
            jij = text(archive, "META-INF/jarjar/metadata.json")
            if jij is not None:
                mods += nested(archive, [j["path"] for j in json.loads(jij.lstrip("\ufeff"))["jars"]])
            return mods
    for info in INFO_FILES:
        if info in names:
            entries = json.loads(archive.read(info).decode("utf-8", "replace").lstrip("\ufeff"))
            return [{"name": e.get("name", e.get("modid", "")),
                     "icon": icon(archive, e.get("logoFile", ""))} for e in entries]
    t = text(archive, "litemod.json")
    if t is not None:
        return [{"name": json.loads(clean(t))["name"]}]
    raise ValueError("Not a mod file")


def parse_one(path):
    try:
        with zipfile.ZipFile(path) as archive:
            return len(read(archive))
    except Exception:
        return -1


def resident_kib():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGESIZE") // 1024


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "parse":
        files = [os.path.join(sys.argv[2], f) for f in os.listdir(sys.argv[2])]
        processes = int(sys.argv[3])
        start = time.perf_counter()
        if processes == 1:
            results = [parse_one(f) for f in files]
        else:
            with multiprocessing.Pool(processes) as pool:
                results = pool.map(parse_one, files, chunksize=4)
        seconds = time.perf_counter() - start
        records = sum(r for r in results if r > 0)
        print(f"{seconds:.4f} {len(files)} {records} {sum(1 for r in results if r < 0)}")
    elif len(sys.argv) == 3 and sys.argv[1] == "parse-file":
        before = resident_kib()
        start = time.perf_counter()
        if parse_one(sys.argv[2]) != 2:
            sys.exit("reference: the nested jar was not read")
        seconds = time.perf_counter() - start
        print(f"{seconds:.4f} {resource.getrusage(resource.RUSAGE_SELF).ru_maxrss} {before}")
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
