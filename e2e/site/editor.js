// The stand-in maker's editor: a table of the open file's rows, read and written through the
// host's commands. Markdown tables, CSV and TSV are split on their obvious separator; this is a
// test fixture and a demonstration, not a full parser.
"use strict";

(function () {
  const EXTENSIONS = [".csv", ".tsv", ".md", ".txt"];
  const $ = (id) => document.getElementById(id);
  const bridge = window.__SARVEX__;
  const invoke = (command, args) =>
    bridge ? bridge.core.invoke(command, args) : Promise.reject("Pont de commandes absent");

  // What is open: its path (null for a new table), its format and its rows of cells.
  const doc = { path: null, format: { kind: "csv", separator: "," }, rows: [["", ""], ["", ""]], eol: "\n" };
  let unsaved = false; // edits made since the table was opened or saved

  function status(text, isError) {
    const el = $("status");
    el.textContent = text;
    el.className = isError ? "error" : "";
  }

  function baseName(path) {
    return path.split(/[\\/]/).pop();
  }

  function joinPath(folder, name) {
    const sep = folder.includes("\\") && !folder.includes("/") ? "\\" : "/";
    return folder.endsWith(sep) ? folder + name : folder + sep + name;
  }

  // --- formats ---------------------------------------------------------------------------------

  function isMarkdownRow(line) {
    return line.trim().startsWith("|");
  }

  function isMarkdownRule(cells) {
    return cells.length > 0 && cells.every((c) => /^\s*:?-+:?\s*$/.test(c));
  }

  function splitMarkdownRow(line) {
    let text = line.trim();
    if (text.startsWith("|")) text = text.slice(1);
    if (text.endsWith("|") && !text.endsWith("\\|")) text = text.slice(0, -1);
    return text.split(/(?<!\\)\|/).map((c) => c.trim());
  }

  function formatFor(path, text) {
    const lower = (path || "").toLowerCase();
    const lines = text.split(/\r?\n/).filter((l) => l.trim() !== "");
    if (lower.endsWith(".tsv")) return { kind: "tsv", separator: "\t" };
    if (lower.endsWith(".csv")) {
      const first = lines[0] || "";
      const count = (ch) => first.split(ch).length - 1;
      return { kind: "csv", separator: count(";") > count(",") ? ";" : "," };
    }
    if (lines.some(isMarkdownRow)) return { kind: "md" };
    if (lines.some((l) => l.includes("\t"))) return { kind: "tsv", separator: "\t" };
    return { kind: "csv", separator: "," };
  }

  function parse(text, format) {
    const lines = text.split(/\r?\n/);
    if (lines.length && lines[lines.length - 1] === "") lines.pop();
    if (format.kind === "md") {
      return lines
        .filter(isMarkdownRow)
        .map(splitMarkdownRow)
        .filter((cells) => !isMarkdownRule(cells));
    }
    return lines.map((line) => line.split(format.separator));
  }

  function serialise(rows, format, eol) {
    if (format.kind === "md") {
      const width = Math.max(1, ...rows.map((r) => r.length));
      const line = (cells) =>
        "| " + Array.from({ length: width }, (_, i) => (cells[i] || "").replace(/\|/g, "\\|")).join(" | ") + " |";
      const out = rows.length ? [line(rows[0]), "|" + " --- |".repeat(width)] : [];
      rows.slice(1).forEach((r) => out.push(line(r)));
      return out.join(eol) + eol;
    }
    return rows.map((r) => r.join(format.separator)).join(eol) + eol;
  }

  // --- the table -------------------------------------------------------------------------------

  function render() {
    const grid = $("grid");
    grid.replaceChildren();
    const width = Math.max(1, ...doc.rows.map((r) => r.length));
    doc.rows.forEach((row, r) => {
      const tr = document.createElement("tr");
      for (let c = 0; c < width; c++) {
        const cell = document.createElement(r === 0 ? "th" : "td");
        const input = document.createElement("input");
        input.value = row[c] === undefined ? "" : row[c];
        input.dataset.row = r;
        input.dataset.column = c;
        input.setAttribute("aria-label", "Ligne " + (r + 1) + ", colonne " + (c + 1));
        input.addEventListener("input", () => {
          doc.rows[r][c] = input.value;
          if (!unsaved) navigator.sendBeacon("/edited");
          unsaved = true;
          status("Modifié (non enregistré).");
        });
        cell.appendChild(input);
        tr.appendChild(cell);
      }
      grid.appendChild(tr);
    });
    $("file").textContent = doc.path ? "Fichier : " + doc.path : "Nouveau tableau (non enregistré)";
  }

  function load(path, text) {
    doc.path = path;
    doc.eol = text.includes("\r\n") ? "\r\n" : "\n";
    doc.format = formatFor(path, text);
    doc.rows = parse(text, doc.format);
    if (!doc.rows.length) doc.rows = [[""]];
    unsaved = false;
    render();
    status("Ouvert : " + baseName(path) + " (" + doc.rows.length + " lignes).");
  }

  // --- commands --------------------------------------------------------------------------------

  async function openPath(path) {
    try {
      load(path, await invoke("read_text_file", { path }));
    } catch (e) {
      status("Impossible d'ouvrir " + path + " : " + e, true);
    }
  }

  async function openWithDialog() {
    try {
      const path = await invoke("pick_open_path");
      if (path !== null) await openPath(path);
    } catch (e) {
      status("Erreur : " + e, true);
    }
  }

  async function writeTo(path) {
    try {
      await invoke("write_text_file", { path, content: serialise(doc.rows, doc.format, doc.eol) });
      doc.path = path;
      unsaved = false;
      render();
      status("Enregistré : " + path);
    } catch (e) {
      status("Impossible d'enregistrer " + path + " : " + e, true);
    }
  }

  async function saveAs() {
    try {
      const path = await invoke("pick_save_path", { filename: doc.path ? baseName(doc.path) : "" });
      if (path === null) return;
      // The new name decides the format: a table saved as .md becomes a Markdown table.
      const lower = path.toLowerCase();
      if (lower.endsWith(".md")) doc.format = { kind: "md" };
      else if (lower.endsWith(".tsv")) doc.format = { kind: "tsv", separator: "\t" };
      else if (lower.endsWith(".csv") && doc.format.kind !== "csv") doc.format = { kind: "csv", separator: "," };
      await writeTo(path);
    } catch (e) {
      status("Erreur : " + e, true);
    }
  }

  function save() {
    return doc.path ? writeTo(doc.path) : saveAs();
  }

  async function showFolder() {
    try {
      const folder = await invoke("pick_directory");
      if (folder === null) return;
      const lists = await Promise.all(EXTENSIONS.map((ext) => invoke("list_dir", { path: folder, ext })));
      const names = [...new Set(lists.flat())].sort((a, b) => a.localeCompare(b, "fr"));
      const list = $("file-list");
      list.replaceChildren();
      for (const name of names) {
        const item = document.createElement("li");
        const link = document.createElement("button");
        link.type = "button";
        link.textContent = name;
        link.addEventListener("click", () => openPath(joinPath(folder, name)));
        item.appendChild(link);
        list.appendChild(item);
      }
      $("files-title").textContent = baseName(folder.replace(/[\\/]+$/, "")) || folder;
      $("files").hidden = false;
      status(names.length + " fichier(s) dans " + folder);
    } catch (e) {
      status("Impossible de lister le dossier : " + e, true);
    }
  }

  $("open").addEventListener("click", openWithDialog);
  $("save").addEventListener("click", save);
  $("save-as").addEventListener("click", saveAs);
  $("folder").addEventListener("click", showFolder);
  $("add-row").addEventListener("click", () => {
    doc.rows.push(new Array(Math.max(1, ...doc.rows.map((r) => r.length))).fill(""));
    render();
  });
  $("add-column").addEventListener("click", () => {
    doc.rows.forEach((r) => r.push(""));
    render();
  });
  // Leaving the page (closing the window, reloading, going back) with unsaved edits asks first.
  addEventListener("beforeunload", (e) => {
    if (!unsaved) return;
    e.preventDefault();
    e.returnValue = "Modifications non enregistrées"; // what engines before the standard asked for
  });
  addEventListener("keydown", (e) => {
    if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "s") {
      e.preventDefault();
      (e.shiftKey ? saveAs : save)();
    } else if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "o") {
      e.preventDefault();
      openWithDialog();
    } else if (e.key === "F1") {
      e.preventDefault();
      location.assign("aide.html");
    }
  });

  render();
  if (!bridge) return;
  // Files dropped on the window: the host tells the page their paths.
  bridge.event.listen("drag-drop", (e) => {
    const paths = (e.payload && e.payload.paths) || [];
    if (paths.length) openPath(paths[0]);
  });
  // The file the program was started with, where the host offers it.
  invoke("open_from_arg").then(
    (file) => {
      navigator.sendBeacon("/bridge");
      if (file) load(file.path, file.content);
    },
    () => {} // an older host without the command: nothing to open
  );
})();
