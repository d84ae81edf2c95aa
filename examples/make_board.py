#!/usr/bin/env python3
"""Writes the example board into examples/board/.

The board's files hold CR LF line ends, 0x02 segment separators, a byte
above 0x7F and fixed 96-byte DIR.LST records, which are awkward to keep by
hand; this script is their source. The files it writes are committed too, so
the board can be read in the repository without running it.

    python3 examples/make_board.py

Every file is written whole, so running the script again gives the same bytes.
"""

import os
import shutil

BOARD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "board")

CRLF = b"\r\n"
SEP = "\x02"  # segment separator inside a description or a text line


def text_file(path, lines, max_width):
    """Writes lines as a DOS text file: every line ended by CR LF."""
    data = bytearray()
    for line in lines:
        raw = line.encode("latin-1")
        assert len(raw) <= max_width, (path, line)
        assert b"\r" not in raw and b"\n" not in raw, (path, line)
        data += raw + CRLF
    write(path, bytes(data))


def write(path, data):
    full = os.path.join(BOARD, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as out:
        out.write(data)


def settings_file(path, lines):
    """zazeduv.cnf, PCBOARD.DAT and CNAMES are read as 80-character lines:
    a longer line would be taken as two and move every line behind it."""
    text_file(path, lines, 80)


# --- zazeduv.cnf: the converter's own configuration, in the board's folder --

CNF = [
    "; ZAZEDUV configuration - Riverside Data Exchange",
    ";",
    "; ZAZEDUV reads this file from the folder it is started in.  Only line 31",
    "; is used: it names the board's main settings file PCBOARD.DAT.  The name",
    "; is the text in front of the first space of that line, so a remark may",
    "; follow it.  Lines 1 to 30 are free for notes such as these, and nothing",
    "; after line 31 is read.",
    ";",
    "; Drive letters name folders of the board: C:\\PCB\\PCBOARD.DAT is the file",
    "; C/PCB/PCBOARD.DAT below the folder ZAZEDUV runs in.",
    ";",
    "; Board:    Riverside Data Exchange",
    "; Sysop:    Martha Keller",
    "; Updated:  03-20-93",
    ";",
] + [";"] * 15 + [
    "C:\\PCB\\PCBOARD.DAT   main board settings (this remark is ignored)",
    ";",
    "; end of zazeduv.cnf",
]
assert len(CNF) >= 31 and CNF[30].startswith("C:\\PCB\\PCBOARD.DAT ")
assert len(CNF[30].split(" ")[0]) <= 30

# --- PCBOARD.DAT: the board's main settings; line 31 names CNAMES ------------

PCBOARD_DAT = [
    "Riverside Data Exchange",
    "Martha Keller",
    "RIVER93",
    "COM1",
    "2400",
    "AT&F&C1&D2",
    "C:\\PCB\\MAIN\\USERS",
    "C:\\PCB\\MAIN\\USERS.INF",
    "C:\\PCB\\MAIN\\MSGS",
    "C:\\PCB\\HELP\\",
    "C:\\PCB\\GEN\\",
    "C:\\PCB\\MAIN\\NEWS",
    "C:\\PCB\\MAIN\\BLT.LST",
    "C:\\PCB\\MAIN\\BLT",
    "C:\\PCB\\MAIN\\SCRIPT.LST",
    "C:\\PCB\\MAIN\\DOORS.LST",
    "C:\\PCB\\MAIN\\WELCOME",
    "C:\\PCB\\MAIN\\NEWUSER",
    "C:\\PCB\\MAIN\\CLOSED",
    "C:\\PCB\\MAIN\\WARNING",
    "C:\\PCB\\MAIN\\EXPIRED",
    "C:\\PCB\\MAIN\\CALLER",
    "C:\\PCB\\MAIN\\DOWNLOAD.TXT",
    "C:\\PCB\\MAIN\\UPLOAD\\",
    "C:\\FILES\\UPLOADS\\",
    "10",
    "60",
    "Y",
    "N",
    "Y",
    "C:\\PCB\\CNAMES",
    "C:\\PCB\\PWRD",
    "C:\\PCB\\TCAN",
    "C:\\PCB\\FSEC",
    "08:00",
    "23:00",
]
assert len(PCBOARD_DAT) >= 31 and PCBOARD_DAT[30] == "C:\\PCB\\CNAMES"

# --- CNAMES: 33 lines per conference; line 1 its name, line 31 its DIR.LST --


def conference(name, folder):
    c = "C:\\PCB\\" + folder + "\\"
    group = [
        name,  # 1: conference name
        "Y",  # 2: public conference
        "10",  # 3: security level to join
        c + "MSGS",
        c + "NEWS",
        c + "INTRO",
        c + "BLT.LST",
        c + "BLT",
        c + "SCRIPT.LST",
        c + "SCRIPT",
        c + "DOORS.LST",
        c + "DOORS",
        c + "MENU",
        c + "DIR.MNU",
        "0",
        "0",
        "N",
        "Y",
        "N",
        "0",
        "100",
        "30",
        "0",
        "N",
        "N",
        "",
        "",
        "",
        "C:\\FILES\\UPLOADS\\",
        c + "PRIVUPLD\\",
        c + "DIR.LST",  # 31: the conference's directory list
        c + "DLPATH.LST",
        "",
    ]
    assert len(group) == 33 and len(group[30]) <= 30
    return group


CONFERENCES = [
    ("Main Board", "MAIN"),
    ("Games", "GAMES"),
    ("Programming", "PROG"),
    ("Ham Radio", "HAM"),
]

# --- DIR.LST: one 96-byte record per directory ------------------------------


def dir_record(dir_file, directory, description):
    """1-30 DIR listing file, 31-60 the directory (QVFILES.BBS is appended to
    it as it stands, hence the closing backslash), 61-95 the description."""
    assert len(dir_file) < 30 and len(directory) < 30 and len(description) <= 35
    assert directory.endswith("\\")
    record = dir_file.ljust(30) + directory.ljust(30) + description.ljust(35) + " "
    assert len(record) == 96
    return record.encode("latin-1")


# The Games conference's list lies on disk as dir.lst, in lower case, as a DOS
# tree copied to another system often does; CNAMES names it DIR.LST.
DIR_LSTS = {
    "C/PCB/MAIN/DIR.LST": [
        ("C:\\PCB\\MAIN\\DIR1", "C:\\FILES\\UTILS\\", "General Utilities"),
        ("C:\\PCB\\MAIN\\DIR2", "C:\\FILES\\UPLOADS\\", "New Uploads (not yet checked)"),
    ],
    "C/PCB/GAMES/dir.lst": [
        ("C:\\PCB\\GAMES\\DIR1", "C:\\FILES\\ARCADE\\", "Arcade and Puzzle Games"),
        ("C:\\PCB\\GAMES\\DIR2", "C:\\FILES\\ADVENTURE\\", "Adventure and Role Playing Games"),
    ],
    "C/PCB/PROG/DIR.LST": [
        ("C:\\PCB\\PROG\\DIR1", "C:\\FILES\\LANG\\", "Compilers, Languages and Tools"),
    ],
    "C/PCB/HAM/DIR.LST": [
        ("C:\\PCB\\HAM\\DIR1", "C:\\FILES\\HAM\\", "Packet, Logging and Antennas"),
    ],
}

# --- QVFILES.BBS: the listing source of every directory ---------------------


def entry(name, size, date, description=""):
    """A file entry: name in 1-12, size in 13-21 written any way the uploader
    liked, date in 24-31, description from 34."""
    assert len(name) <= 12 and len(size) == 9 and len(date) == 8
    return (name.ljust(12) + size + "  " + date + "  " + description).rstrip(" ")


LISTINGS = {
    # General Utilities: an archive of another type and an .EXE are text to
    # the converter, so their whole lines go under "| ".
    "C/FILES/UTILS/QVFILES.BBS": [
        " ------------------------------------------------------------",
        "           General Utilities - Riverside Data Exchange",
        " ------------------------------------------------------------",
        "",
        entry("DISKCAT.ZIP", "   23,552", "04-11-93",
              "Disk catalog: keeps a list of the files on every floppy you own"
              + SEP + "Prints labels for 5.25 and 3.5 inch disks"),
        entry("LISTER.ZIP", "8,192    ", "06-06-92", "Text file viewer with search and print"),
        entry("UNARC.EXE", "   14,336", "09-30-90", "Self-extracting archive tool"),
        entry("OLDTOOLS.ARC", "  201,728", "01-15-89", "Collection of older DOS tools"),
        "\tSee also the Programming conference.",
        entry("SWEEP.ZIP", "    31744", "02-17-93", "Directory tree sweeper: finds and removes"
              " empty folders and zero-length files"),
    ],
    # New Uploads: a title and a note, but no file entry yet.
    "C/FILES/UPLOADS/QVFILES.BBS": [
        " ====================[ New Uploads ]====================",
        "",
        "   Nothing is listed here yet.  Files you upload appear in",
        "   this directory once the sysop has checked them.",
    ],
    # Arcade and Puzzle Games: the directory that make demo shows.
    "C/FILES/ARCADE/QVFILES.BBS": [
        " ===================[ Arcade and Puzzle Games ]===================",
        "         Games conference, directory 1 - updated 03-20-93",
        "   Every file here has been checked for viruses before posting.",
        "   The list of the whole Games conference is in GAMELIST.ZIP.",
        "",
        "Filename       Size      Date    Description of File Contents",
        "============ ========  ========  ============================================",
        entry("ASTEROID.ZIP", "   48,213", "03-14-93",
              "Asteroid field shooter with smooth scrolling, joystick support"
              " and digitised sound"),
        entry("BLOCKS.ZIP", "    12345", "11-02-92",
              "Falling blocks puzzle for one or two players" + SEP
              + "Seven speeds and a high score table" + SEP + "Needs EGA or VGA"),
        "    Registered version adds a level editor",
        entry("TETRA3.ZIP", "98765    ", "01-05-93", "Tetra puzzle, version 3"),
        "",
        "  --- Card and board games ---",
        entry("SOLITR.ZIP", "  102 400", "12-24-92",
              "Nine solitaire games in one, with mouse support and an undo key"
              + SEP + "Shareware, $10 to register"),
        entry("CHESS40.ZIP", "1,234,567", "02-28-93", "Chess with a large opening book"),
        entry("PONG.ZIP", "    5,120", "07-04-91"),
        "",
        "  Ask the sysop for games that are not listed here.",
    ],
    # Adventure and Role Playing Games: folder and file are in lower case on
    # disk; DIR.LST names them C:\FILES\ADVENTURE\ and QVFILES.BBS.
    "C/FILES/Adventure/qvfiles.bbs": [
        " ==========[ Adventure and Role Playing Games ]==========",
        "",
        entry("DUNGEON.ZIP", "  310,272", "10-10-92",
              "Dungeon crawl with 20 levels, spells and a shop" + SEP + "Save anywhere"),
        entry("QUEST2.ZIP", "   96,000", "08-19-92", "Text adventure in a haunted lighthouse"),
    ],
    # Compilers, Languages and Tools: an upload named in lower case is text.
    "C/FILES/LANG/QVFILES.BBS": [
        "   Compilers, Languages and Tools",
        "",
        entry("SMALLC.ZIP", "   45,056", "05-02-92",
              "Small C compiler for 8086, with library source and a short manual"),
        entry("tinybas.zip", "   12,800", "01-30-93", "Tiny BASIC interpreter"),
        entry("ASM86.ZIP", "    77824", "11-11-91", "Two-pass 8086 assembler" + SEP + SEP
              + "Macro support; writes .COM and .EXE files"),
    ],
    # Packet, Logging and Antennas: an old date with a space in front of the
    # month, and a byte above 0x7F (0x87, c with cedilla) in a description.
    "C/FILES/HAM/QVFILES.BBS": [
        "   Amateur Radio - Packet, Logging and Antennas",
        "",
        entry("DXLOG.ZIP", "   61,440", " 5-10-85", "Contest and DX logger" + SEP
              + "Prints QSL labels"),
        entry("YAGI.ZIP", "   17,408", "02-02-93",
              "Yagi antenna designer: gain, front to back ratio and SWR for 2 to"
              " 10 elements"),
        entry("PACKET.ZIP", "   39,936", "09-09-92", "Packet radio terminal (English/Fran\x87ais)"),
    ],
}


def main():
    if os.path.isdir(BOARD):
        shutil.rmtree(BOARD)
    settings_file("zazeduv.cnf", CNF)
    settings_file("C/PCB/PCBOARD.DAT", PCBOARD_DAT)
    cnames = []
    for name, folder in CONFERENCES:
        cnames += conference(name, folder)
    settings_file("C/PCB/CNAMES", cnames)
    for path, records in DIR_LSTS.items():
        write(path, b"".join(dir_record(*r) for r in records))
    for path, lines in LISTINGS.items():
        text_file(path, lines, 256)


if __name__ == "__main__":
    main()
