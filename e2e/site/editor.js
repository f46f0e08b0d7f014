// The stand-in maker's editor: the open file's table, read and written through the host's
// commands. The table model (table.js) keeps the file's own bytes wherever nothing was edited; this
// file shows it, builds only the rows on screen, and guards unsaved edits.
"use strict";

(function () {
  const EXTENSIONS = [".csv", ".tsv", ".md", ".txt"];
  // The save dialog's filters: the first one's extension is added to a name typed without one.
  const SAVE_FILTERS = [{ name: "Tableaux et textes", extensions: EXTENSIONS.map((e) => e.slice(1)) },
                        { name: "Tous les fichiers", extensions: ["*"] }];
  const TITLE = "Tableur Markdown";
  const PAGE_TITLE = document.title;
  const OVERSCAN = 10; // rows built above and below the visible ones
  const $ = (id) => document.getElementById(id);
  const bridge = window.__SARVEX__;
  const invoke = (command, args) =>
    bridge ? bridge.core.invoke(command, args) : Promise.reject("Pont de commandes absent");

  // What is open: its path (null for a new table) and its table.
  const doc = { path: null, table: SarvexTable.Table.empty() };
  let busy = false; // a file is being read or written: the table is not the one to edit
  let rowHeight = 0; // measured on the first row built
  let shown = { first: -1, last: -1, width: -1 };

  function status(text, isError) {
    const el = $("status");
    el.textContent = text;
    el.className = isError ? "error" : "";
  }

  // Long work: a bar in the footer, empty while its share is unknown.
  function progress(share) {
    const bar = $("progress");
    bar.hidden = share === null;
    if (share === undefined) bar.removeAttribute("value");
    else if (share !== null) bar.value = share;
  }

  function baseName(path) {
    return path.split(/[\\/]/).pop();
  }

  function joinPath(folder, name) {
    const sep = folder.includes("\\") && !folder.includes("/") ? "\\" : "/";
    return folder.endsWith(sep) ? folder + name : folder + sep + name;
  }

  function showState() {
    const name = doc.path ? baseName(doc.path) : "Nouveau tableau";
    // Until a file is open or an edit made, the page keeps the title it was served with.
    document.title = !doc.path && !doc.table.modified ? PAGE_TITLE
                   : (doc.table.modified ? "• " : "") + name + " – " + TITLE;
    // The window's own title may not follow the page's: the line above the table shows it too.
    $("file").textContent = (doc.path ? "Fichier : " + doc.path : "Nouveau tableau (non enregistré)") +
                            (doc.path && doc.table.modified ? " • modifié" : "");
  }

  // --- the table: only the rows in view are built ------------------------------------------------

  function buildRow(r, width) {
    const tr = document.createElement("tr");
    for (let c = 0; c < width; c++) {
      const cell = document.createElement(r === 0 ? "th" : "td");
      // A cell holding line breaks gets a text area: a one-line field would drop them.
      const value = doc.table.value(r, c);
      const input = document.createElement(/[\r\n]/.test(value) ? "textarea" : "input");
      input.value = value;
      input.dataset.row = r;
      input.dataset.column = c;
      input.setAttribute("aria-label", "Ligne " + (r + 1) + ", colonne " + (c + 1));
      cell.appendChild(input);
      tr.appendChild(cell);
    }
    return tr;
  }

  // Builds the rows that the scrolled sheet shows, unless they are built already (`force`: the
  // table changed). The rows' box is as tall as every row together; the table of the rows built
  // sits in it where they belong.
  function render(force) {
    const sheet = $("sheet"), rows = $("rows"), grid = $("grid");
    const count = doc.table.rowCount, width = doc.table.width;
    if (!rowHeight) {
      grid.replaceChildren(buildRow(0, width));
      rowHeight = grid.rows[0].getBoundingClientRect().height || 29;
    }
    rows.style.height = count * rowHeight + "px";
    const top = sheet.scrollTop - rows.offsetTop;
    const first = Math.max(0, Math.floor(top / rowHeight) - OVERSCAN);
    const last = Math.min(count - 1, Math.ceil((top + sheet.clientHeight) / rowHeight) + OVERSCAN);
    if (!force && first === shown.first && last === shown.last && width === shown.width) return;
    shown = { first, last, width };
    const active = document.activeElement;
    const focused = active && grid.contains(active)
      ? [+active.dataset.row, +active.dataset.column, active.selectionStart, active.selectionEnd] : null;
    const built = [];
    for (let r = first; r <= last; r++) built.push(buildRow(r, width));
    grid.replaceChildren(...built);
    grid.style.top = first * rowHeight + "px";
    if (focused) {
      const input = grid.querySelector('[data-row="' + focused[0] + '"][data-column="' + focused[1] + '"]');
      // Where it is: the view does not move to show it.
      if (input) { input.focus({ preventScroll: true }); input.setSelectionRange(focused[2], focused[3]); }
    }
  }

  let scrollPending = false;
  $("sheet").addEventListener("scroll", () => {
    if (scrollPending) return;
    scrollPending = true;
    requestAnimationFrame(() => { scrollPending = false; render(false); });
  });
  addEventListener("resize", () => render(false));

  // One listener for every cell, built or not yet.
  $("grid").addEventListener("input", (e) => {
    const input = e.target;
    if (busy || input.dataset.row === undefined) return;
    const wasModified = doc.table.modified;
    doc.table.set(+input.dataset.row, +input.dataset.column, input.value);
    if (!wasModified && doc.table.modified) navigator.sendBeacon("/edited"); // tests wait for the first edit
    status("Modifié (non enregistré).");
    showState();
  });

  // Shows `table` as the file `path`: from its first row, or (`keepView`: the same table, saved)
  // where the view was, with the same cell focused.
  function show(path, table, keepView) {
    doc.path = path;
    doc.table = table;
    if (!keepView) $("sheet").scrollTop = 0;
    render(true);
    showState();
  }

  // --- files -----------------------------------------------------------------------------------

  // Reads `text` as the file `path` and shows it; the reading shows its progress.
  async function load(path, text) {
    const format = SarvexTable.formatFor(path, text);
    status("Lecture de " + baseName(path) + "…");
    const spans = await SarvexTable.scan(text, format, (share) => {
      progress(share);
      status("Lecture de " + baseName(path) + " : " + Math.floor(share * 100) + " %");
    });
    show(path, new SarvexTable.Table(text, format, spans));
    status("Ouvert : " + baseName(path) + " (" + doc.table.rowCount + " lignes).");
  }

  // Runs `work` with the table closed to edits and a bar showing, whatever happens.
  async function longWork(work) {
    busy = true;
    progress(undefined);
    try {
      return await work();
    } finally {
      busy = false;
      progress(null);
    }
  }

  // Edits not yet saved are lost by opening another file, unless the user says so.
  function mayDiscard() {
    return !doc.table.modified || confirm("Les modifications non enregistrées seront perdues. Continuer ?");
  }

  function openPath(path) {
    if (busy || !mayDiscard()) return Promise.resolve();
    return longWork(async () => {
      status("Ouverture de " + baseName(path) + "…");
      let text;
      try {
        text = await invoke("read_text_file", { path });
      } catch (e) {
        status("Impossible d'ouvrir " + path + " : " + e, true);
        return;
      }
      await load(path, text);
    });
  }

  async function openWithDialog() {
    try {
      const path = await invoke("pick_open_path");
      if (path !== null) await openPath(path);
    } catch (e) {
      status("Erreur : " + e, true);
    }
  }

  // Writes the table to `path` (in the format its name calls for) and reads back what was written,
  // so that later edits again change only their own cells.
  function writeTo(path) {
    if (busy) return Promise.resolve();
    return longWork(async () => {
      const table = doc.table;
      const format = SarvexTable.formatForName(path, table.format);
      const same = format.kind === table.format.kind && format.separator === table.format.separator;
      const content = same ? table.serialise() : SarvexTable.writeAs(table, format);
      status("Enregistrement de " + baseName(path) + "…");
      try {
        await invoke("write_text_file", { path, content });
      } catch (e) {
        status("Impossible d'enregistrer " + path + " : " + e, true);
        return;
      }
      show(path, new SarvexTable.Table(content, format, await SarvexTable.scan(content, format)), true);
      status("Enregistré : " + path);
    });
  }

  // The dialog starts in the open file's folder, with its name.
  async function saveAs() {
    try {
      const path = await invoke("dialog.save", { title: "Enregistrer sous", filters: SAVE_FILTERS,
                                                 default_path: doc.path || undefined });
      if (path !== null) await writeTo(path);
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
    if (busy) return;
    doc.table.addRow();
    render(true);
    showState();
  });
  $("add-column").addEventListener("click", () => {
    if (busy) return;
    doc.table.addColumn();
    render(true);
    showState();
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
  // Leaving the page (closing, reloading, going elsewhere) with edits not saved asks first.
  addEventListener("beforeunload", (e) => {
    if (!doc.table.modified) return;
    e.preventDefault();
    e.returnValue = "";
  });

  render(true);
  showState();
  status("Ouvrez un fichier (Ouvrir…, Ctrl+O) ou déposez-le sur la fenêtre.");
  if (!bridge) return;
  // Files dropped on the window: the host tells the page their paths.
  bridge.event.listen("drag-drop", (e) => {
    const paths = (e.payload && e.payload.paths) || [];
    if (paths.length) openPath(paths[0]);
  });
  // The file the program was started with, where the host offers it. The host names no path when
  // the file cannot be read (a file that is not UTF-8).
  invoke("open_from_arg").then(
    (file) => {
      navigator.sendBeacon("/bridge"); // tests wait for the bridge's first answer
      if (file) longWork(() => load(file.path, file.content));
    },
    (e) => {
      navigator.sendBeacon("/bridge");
      status("Impossible d'ouvrir le fichier donné au lancement : " + e, true);
    }
  );
})();
