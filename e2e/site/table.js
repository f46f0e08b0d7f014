// The editor's table model: where each row and cell of a file's text lies, what each cell reads
// as, and the text to save. A file is kept as it was read; saving writes that text with only the
// edited cells' spans replaced, so whatever the editor does not touch (a byte-order mark, line
// endings, quoting, padding, alignment rows, text around a Markdown table) stays byte for byte.
"use strict";

const SarvexTable = (function () {
  const BOM = "\uFEFF";

  // --- formats ---------------------------------------------------------------------------------

  // Counts `ch` in the first record of a delimited text, outside quoted fields.
  function countInFirstRecord(text, ch) {
    let count = 0, quoted = false;
    for (let i = text.startsWith(BOM) ? 1 : 0; i < text.length; i++) {
      const c = text[i];
      if (c === '"') quoted = !quoted;
      else if (!quoted && (c === "\n" || c === "\r")) break;
      else if (!quoted && c === ch) count++;
    }
    return count;
  }

  function isMarkdownLine(text, start, end) {
    const line = text.slice(start, end);
    return /^\s*\|/.test(start === 0 && line.startsWith(BOM) ? line.slice(1) : line);
  }

  // The format a file is read in: its extension first, then its content.
  function formatFor(path, text) {
    const lower = (path || "").toLowerCase();
    if (lower.endsWith(".tsv")) return { kind: "tsv", separator: "\t" };
    if (lower.endsWith(".csv")) {
      return { kind: "csv", separator: countInFirstRecord(text, ";") > countInFirstRecord(text, ",") ? ";" : "," };
    }
    if (lower.endsWith(".md") || lines(text).some(([s, e]) => isMarkdownLine(text, s, e))) return { kind: "md" };
    if (text.includes("\t")) return { kind: "tsv", separator: "\t" };
    return { kind: "csv", separator: "," };
  }

  // The format a file saved under `path` takes: its extension decides, else it keeps `format`.
  function formatForName(path, format) {
    const lower = path.toLowerCase();
    if (lower.endsWith(".md")) return { kind: "md" };
    if (lower.endsWith(".tsv")) return { kind: "tsv", separator: "\t" };
    if (lower.endsWith(".csv") && format.kind !== "csv") return { kind: "csv", separator: "," };
    return format;
  }

  // [start, end, next] of each line: `end` before its line break, `next` after it.
  function lines(text) {
    const out = [];
    let start = 0;
    while (start < text.length) {
      const lf = text.indexOf("\n", start);
      if (lf < 0) { out.push([start, text.length, text.length]); break; }
      out.push([start, lf > start && text[lf - 1] === "\r" ? lf - 1 : lf, lf + 1]);
      start = lf + 1;
    }
    return out;
  }

  function lineBreakOf(text) {
    const lf = text.indexOf("\n");
    return lf > 0 && text[lf - 1] === "\r" ? "\r\n" : "\n";
  }

  // --- reading ---------------------------------------------------------------------------------

  // A growing list of integers in a typed array: a large file's spans cost no garbage.
  class IntList {
    constructor() { this.data = new Int32Array(1024); this.length = 0; }
    push(value) {
      if (this.length === this.data.length) {
        const bigger = new Int32Array(this.data.length * 2);
        bigger.set(this.data);
        this.data = bigger;
      }
      this.data[this.length++] = value;
    }
    at(i) { return this.data[i]; }
  }

  // The cell spans of a file, built in slices by scan(): row r's first cell is rows.at(r); a cell
  // c has its span [starts.at(c), ends.at(c)); row r's line ends at lineEnds.at(r) (before its
  // line break) and its next line starts at nextLines.at(r).
  class Spans {
    constructor() {
      this.starts = new IntList(); this.ends = new IntList(); this.rows = new IntList();
      this.lineEnds = new IntList(); this.nextLines = new IntList();
      this.rules = []; // Markdown alignment rows: [line start, line end]
      this.width = 1;
    }
    get count() { return this.rows.length; }
    cells(r) { return (r + 1 < this.rows.length ? this.rows.at(r + 1) : this.starts.length) - this.rows.at(r); }
    startRow() { this.rows.push(this.starts.length); }
    addCell(start, end) { this.starts.push(start); this.ends.push(end); }
    endRow(lineEnd, nextLine) {
      this.lineEnds.push(lineEnd);
      this.nextLines.push(nextLine);
      this.width = Math.max(this.width, this.cells(this.rows.length - 1));
    }
  }

  const QUOTE = 34, LF = 10, CR = 13;

  // One record of a delimited text from `pos`: RFC 4180 quoting (a field that starts with a quote
  // runs to the closing quote, "" inside it being one quote) where `quotes`, else none (TSV).
  function scanRecord(text, pos, separator, quotes, spans) {
    const sep = separator.charCodeAt(0), length = text.length;
    spans.startRow();
    for (;;) {
      const start = pos;
      if (quotes && text.charCodeAt(pos) === QUOTE) {
        pos++;
        for (;;) {
          const q = text.indexOf('"', pos);
          if (q < 0) { pos = length; break; }
          if (text.charCodeAt(q + 1) === QUOTE) { pos = q + 2; continue; }
          pos = q + 1;
          break;
        }
      }
      for (; pos < length; pos++) {
        const c = text.charCodeAt(pos);
        if (c === sep || c === LF || (c === CR && text.charCodeAt(pos + 1) === LF)) break;
      }
      spans.addCell(start, pos);
      if (pos >= length || text.charCodeAt(pos) !== sep) break;
      pos++;
    }
    const next = pos >= length ? pos : pos + (text.charCodeAt(pos) === CR ? 2 : 1);
    spans.endRow(pos, next);
    return next;
  }

  // One line of a Markdown text: a table row (its cells between unescaped pipes, each span the
  // cell's text without its padding), an alignment row, or other text, which is no row.
  function scanMarkdownLine(text, start, end, next, spans) {
    if (!isMarkdownLine(text, start, end)) return;
    const bounds = [];
    let i = text.indexOf("|", start) + 1;
    let cell = i;
    for (; i < end; i++) {
      if (text[i] === "\\" && text[i + 1] === "|") i++;
      else if (text[i] === "|") { bounds.push([cell, i]); cell = i + 1; }
    }
    if (text.slice(cell, end).trim() !== "") bounds.push([cell, end]); // no closing pipe
    if (bounds.length === 0) bounds.push([cell, end]);
    const trimmed = bounds.map(([s, e]) => {
      const raw = text.slice(s, e);
      const lead = raw.length - raw.trimStart().length;
      if (lead === raw.length) return [s + Math.min(1, raw.length), s + Math.min(1, raw.length)];
      return [s + lead, s + raw.trimEnd().length];
    });
    if (trimmed.every(([s, e]) => /^:?-+:?$/.test(text.slice(s, e)))) {
      spans.rules.push([start, end]);
      return;
    }
    spans.startRow();
    for (const [s, e] of trimmed) spans.addCell(s, e);
    spans.endRow(end, next);
  }

  // Reads `text` in slices of about `sliceMs` milliseconds, reporting the share done between them
  // (so a large file shows progress and the page keeps answering); resolves to the Spans.
  async function scan(text, format, progress, sliceMs = 40) {
    const spans = new Spans();
    let pos = text.startsWith(BOM) ? 1 : 0;
    const md = format.kind === "md";
    while (pos < text.length) {
      const until = performance.now() + sliceMs;
      while (pos < text.length && performance.now() < until) {
        for (let n = 0; n < 500 && pos < text.length; n++) {
          if (md) {
            const lf = text.indexOf("\n", pos);
            const next = lf < 0 ? text.length : lf + 1;
            const end = lf < 0 ? text.length : lf > pos && text[lf - 1] === "\r" ? lf - 1 : lf;
            scanMarkdownLine(text, pos, end, next, spans);
            pos = next;
          } else {
            pos = scanRecord(text, pos, format.separator, format.kind === "csv", spans);
          }
        }
      }
      if (pos < text.length && progress) {
        progress(pos / text.length);
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
    }
    return spans;
  }

  function decode(raw, format) {
    if (format.kind === "md") return raw.replace(/\\\|/g, "|");
    if (format.kind === "csv" && raw.startsWith('"')) {
      const close = raw.lastIndexOf('"');
      const inner = close > 0 ? raw.slice(1, close) : raw.slice(1);
      return inner.replace(/""/g, '"') + (close > 0 ? raw.slice(close + 1) : "");
    }
    return raw;
  }

  // How a cell's new value is written; `wasQuoted`: the cell it replaces was a quoted CSV field.
  function encode(value, format, wasQuoted, eol) {
    if (format.kind === "md") return value.replace(/\r\n|\r|\n/g, " ").replace(/\|/g, "\\|");
    if (format.kind === "tsv") return value.replace(/[\t\r\n]/g, " "); // TSV has no way to hold these
    const needs = wasQuoted || value.includes(format.separator) || /["\r\n]/.test(value) ||
                  value !== value.trim();
    return needs ? '"' + value.replace(/"/g, '""').replace(/\r\n?|\n/g, eol) + '"' : value;
  }

  // --- the table as the editor sees it --------------------------------------------------------

  // A file's text with its spans, the cells edited since (row -> column -> value) and the rows
  // and columns added; saving writes the text with only those changes.
  class Table {
    constructor(text, format, spans) {
      this.text = text;
      this.format = format;
      this.spans = spans;
      this.edits = new Map();
      this.added = []; // new rows, each an array of values
      this.extraColumns = 0;
      this.eol = lineBreakOf(text);
      this.modified = false; // changed by the user since it was read
    }

    static empty() {
      const spans = new Spans();
      const table = new Table("", { kind: "csv", separator: "," }, spans);
      table.added.push(["", ""], ["", ""]);
      table.extraColumns = 1;
      return table;
    }

    get rowCount() { return this.spans.count + this.added.length; }
    get width() { return this.spans.width + this.extraColumns; }

    original(r, c) {
      if (r >= this.spans.count || c >= this.spans.cells(r)) return "";
      const cell = this.spans.rows.at(r) + c;
      return decode(this.text.slice(this.spans.starts.at(cell), this.spans.ends.at(cell)), this.format);
    }

    value(r, c) {
      if (r >= this.spans.count) return (this.added[r - this.spans.count] || [])[c] || "";
      const row = this.edits.get(r);
      return row && row.has(c) ? row.get(c) : this.original(r, c);
    }

    set(r, c, value) {
      this.modified = true;
      if (r >= this.spans.count) { this.added[r - this.spans.count][c] = value; return; }
      let row = this.edits.get(r);
      if (!row) this.edits.set(r, (row = new Map()));
      // A cell that reads as it did is no edit (a text area gives its line breaks as "\n").
      if (value === this.original(r, c).replace(/\r\n?/g, "\n")) row.delete(c); else row.set(c, value);
      if (row.size === 0) this.edits.delete(r);
    }

    addRow() { this.added.push(new Array(this.width).fill("")); this.modified = true; }
    addColumn() { this.extraColumns++; this.modified = true; }

    // The text to save: the file's own text where nothing changed.
    serialise() {
      const w = new Writer(this.text);
      const padded = this.extraColumns > 0;
      const changed = [...this.edits.keys()];
      if (padded) for (let r = 0; r < this.spans.count; r++) if (!this.edits.has(r)) changed.push(r);
      changed.sort((a, b) => a - b);
      const rules = padded ? this.spans.rules.slice() : [];
      for (const r of changed) {
        while (rules.length && rules[0][0] < this.spans.lineEnds.at(r)) this.padRule(rules.shift(), w);
        this.writeRow(r, w);
      }
      for (const rule of rules) this.padRule(rule, w);
      if (this.added.length) this.writeAddedRows(w);
      return w.finish();
    }

    // Row r with its edited cells replaced and, past its last cell, the cells it gains.
    writeRow(r, w) {
      const edits = this.edits.get(r) || new Map();
      const first = this.spans.rows.at(r), count = this.spans.cells(r);
      for (const [c, value] of [...edits].sort((a, b) => a[0] - b[0])) {
        if (c >= count) break;
        const start = this.spans.starts.at(first + c);
        w.copyTo(start);
        w.put(encode(value, this.format, this.format.kind === "csv" && this.text[start] === '"', this.eol));
        w.skipTo(this.spans.ends.at(first + c));
      }
      const wanted = Math.max(count, this.extraColumns > 0 ? this.width : 0, ...[...edits.keys()].map((c) => c + 1));
      if (wanted === count) return;
      const extra = [];
      for (let c = count; c < wanted; c++) extra.push(encode(edits.get(c) || "", this.format, false, this.eol));
      const lineEnd = this.spans.lineEnds.at(r);
      if (this.format.kind !== "md") {
        w.copyTo(lineEnd);
        w.put(extra.map((v) => this.format.separator + v).join(""));
        return;
      }
      const closed = this.closingPipe(lineEnd);
      w.copyTo(closed === null ? lineEnd : closed);
      w.put((closed === null ? " |" : "") + extra.map((v) => " " + v + " |").join(""));
    }

    // Where the pipe that closes the Markdown line ending at `end` stands (after its trailing
    // blanks are left out, and just past it), or null when the line has none.
    closingPipe(end) {
      const trimmed = this.text.slice(0, end).trimEnd();
      return trimmed.endsWith("|") && !trimmed.endsWith("\\|") ? trimmed.length : null;
    }

    padRule([, end], w) {
      const closed = this.closingPipe(end);
      w.copyTo(closed === null ? end : closed);
      w.put((closed === null ? "|" : "") + " --- |".repeat(this.width - this.spans.width));
    }

    // New rows go after the last row (in Markdown, before any text that follows the table), with
    // the file's own line break.
    writeAddedRows(w) {
      const last = this.spans.count - 1;
      const at = last >= 0 ? this.spans.nextLines.at(last) : this.text.length;
      w.copyTo(at);
      const width = this.width;
      const line = (values) => {
        const cells = Array.from({ length: width }, (_, c) => encode(values[c] || "", this.format, false, this.eol));
        return this.format.kind === "md" ? "| " + cells.join(" | ") + " |" : cells.join(this.format.separator);
      };
      let rows = this.added.map(line);
      if (this.format.kind === "md" && last < 0) rows.splice(1, 0, "|" + " --- |".repeat(width));
      const before = this.text.slice(0, at);
      const endsLine = before === "" || before === BOM || before.endsWith("\n");
      w.put(endsLine ? rows.map((l) => l + this.eol).join("") : rows.map((l) => this.eol + l).join(""));
    }
  }

  // The text being saved: the source copied up to each change, the change, and so on.
  class Writer {
    constructor(text) { this.text = text; this.pos = 0; this.out = []; }
    copyTo(end) { this.out.push(this.text.slice(this.pos, end)); this.pos = end; }
    skipTo(end) { this.pos = end; }
    put(s) { this.out.push(s); }
    finish() { this.copyTo(this.text.length); return this.out.join(""); }
  }

  // The whole table written afresh in `format` (a table saved under another kind of name).
  function writeAs(table, format) {
    const fresh = new Table(table.text.startsWith(BOM) ? BOM : "", format, new Spans());
    fresh.eol = table.eol;
    fresh.extraColumns = table.width - fresh.spans.width;
    for (let r = 0; r < table.rowCount; r++) {
      fresh.added.push(Array.from({ length: table.width }, (_, c) => table.value(r, c)));
    }
    return fresh.serialise();
  }

  return { formatFor, formatForName, scan, Table, writeAs, BOM };
})();
