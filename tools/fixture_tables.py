"""Writes dBASE tables in the layout qv reads, for the screenshot scripts' fixtures."""
import datetime
import struct


def write_dbf(path, fields, rows):
    rec_len = 1 + sum(w for _, _, w in fields)
    header_len = 32 + 32 * len(fields) + 1
    today = datetime.date.today()
    head = struct.pack('<BBBBIHH20x', 0x03, today.year - 1900, today.month, today.day,
                       len(rows), header_len, rec_len)
    descs = b''
    for name, kind, width in fields:
        descs += struct.pack('<11sc4xBB14x', name.encode(), kind.encode(), width, 0)
    body = b''
    for row in rows:
        rec = b' '
        for (name, kind, width), value in zip(fields, row):
            text = str(value)
            text = text.rjust(width) if kind == 'N' else text.ljust(width)
            rec += text.encode('latin-1')[:width]
        body += rec
    with open(path, 'wb') as f:
        f.write(head + descs + b'\r' + body + b'\x1a')
