// The local file manager: drives, folders and files on the left, a plain-text editor on the right.
// Every call goes through the host's command bridge; a rejected call shows "Erreur : " and the
// rejection text and changes nothing else.
'use strict';

const invoke = window.__SARVEX__.core.invoke;

const fileNameEl = document.getElementById('fileName');
const statusEl = document.getElementById('status');
const pathDisplayEl = document.getElementById('pathDisplay');
const fileListEl = document.getElementById('fileList');
const editorEl = document.getElementById('editor');

const DRIVES_LABEL = 'Postes de travail';
const NO_FILE_LABEL = 'Aucun fichier ouvert';

let currentDir = '';     // '' stands for the list of drives
let currentFile = null;  // full path of the file in the editor
let dirty = false;       // the editor differs from what was last read or saved

function setStatus(text, isError = false) {
  statusEl.textContent = text;
  statusEl.classList.toggle('error', isError);
}

function showError(error) {
  setStatus('Erreur : ' + error, true);
}

function refreshTitle() {
  const name = currentFile === null ? NO_FILE_LABEL : currentFile.split(/[\\/]/).pop();
  fileNameEl.textContent = (dirty ? '* ' : '') + name;
}

function formatSize(bytes) {
  if (bytes >= 1048576) return (bytes / 1048576).toFixed(1) + ' Mo';
  if (bytes >= 1024) return (bytes / 1024).toFixed(1) + ' Ko';
  return bytes + ' o';
}

async function loadDir(path) {
  try {
    const listing = await invoke('list_dir', { path: path || '' });
    currentDir = listing.path;
    renderDir(listing);
    setStatus(listing.path || DRIVES_LABEL);
  } catch (error) {
    showError(error);
  }
}

// The path sits in an isolated run inside the right-to-left bar, so that its characters keep their
// order while the bar cuts it at the beginning.
function showPath(text) {
  const run = document.createElement('bdi');
  run.textContent = text;
  pathDisplayEl.replaceChildren(run);
}

function listRow(className, iconClass, iconHtml, label, onClick) {
  const row = document.createElement('li');
  row.className = className;
  const icon = document.createElement('span');
  icon.className = 'icon ' + iconClass;
  icon.innerHTML = iconHtml;
  const name = document.createElement('span');
  name.className = 'name';
  name.textContent = label;
  row.append(icon, name);
  row.addEventListener('click', onClick);
  return row;
}

function renderDir(listing) {
  fileListEl.replaceChildren();
  showPath(listing.path || DRIVES_LABEL);
  if (listing.parent !== null && listing.parent !== undefined) {
    fileListEl.append(listRow('parent', 'up', '&#8593;', '..', () => loadDir(listing.parent)));
  }
  if (listing.items.length === 0) {
    const note = document.createElement('li');
    note.className = 'empty';
    note.textContent = 'Dossier vide';
    fileListEl.append(note);
    return;
  }
  for (const item of listing.items) {
    const row = item.is_dir
      ? listRow('dir', 'folder', '&#128193;', item.name, () => loadDir(item.path))
      : listRow('file', 'file', '&#128196;', item.name, () => openFile(item.path));
    row.querySelector('.name').title = item.path;
    if (!item.is_dir) {
      const size = document.createElement('span');
      size.className = 'size';
      size.textContent = formatSize(item.size);
      row.append(size);
    }
    fileListEl.append(row);
  }
}

// Puts a file reply ({path, content}) in the editor as the open, unmodified file.
function showFile(file) {
  currentFile = file.path;
  editorEl.value = file.content;
  dirty = false;
  refreshTitle();
  setStatus('Ouvert : ' + file.path);
}

async function openFile(path) {
  try {
    showFile(await invoke('read_text_file', { path }));
  } catch (error) {
    showError(error);
  }
}

// After a save of `content`, the mark clears only if the editor still holds that text: what the
// user typed while the save was out is not saved yet.
function markSaved(content) {
  dirty = editorEl.value !== content;
  refreshTitle();
}

async function saveCurrent() {
  if (currentFile === null) return saveAs();
  const path = currentFile;
  const content = editorEl.value;
  try {
    await invoke('write_text_file', { path, content });
    // Another file opened meanwhile keeps its own mark.
    if (currentFile === path) markSaved(content);
    setStatus('Enregistre : ' + path);
  } catch (error) {
    showError(error);
  }
}

async function saveAs() {
  try {
    const content = editorEl.value;
    const path = await invoke('save_file', { content, path: null });
    if (path === null) return;
    currentFile = path;
    markSaved(content);
    setStatus('Enregistre : ' + path);
    loadDir(currentDir);
  } catch (error) {
    showError(error);
  }
}

async function newFile() {
  if (currentDir === '') {
    setStatus('Naviguez dans un dossier avant de creer un fichier', true);
    return;
  }
  const name = window.prompt('Nom du nouveau fichier (dans ' + currentDir + ') :', 'nouveau.txt');
  if (!name) return;
  try {
    const path = await invoke('create_text_file', { dir: currentDir, name });
    await openFile(path);
    loadDir(currentDir);
    setStatus('Fichier cree : ' + path);
  } catch (error) {
    showError(error);
  }
}

async function deleteCurrent() {
  if (currentFile === null) {
    setStatus('Aucun fichier ouvert a supprimer', true);
    return;
  }
  const path = currentFile;
  try {
    // Awaited: a host may answer confirm with a promise, which must not count as a yes.
    if (!(await window.confirm('Supprimer definitivement ce fichier ?\n' + path))) return;
    await invoke('delete_file', { path });
    currentFile = null;
    editorEl.value = '';
    dirty = false;
    refreshTitle();
    setStatus('Fichier supprime');
    loadDir(currentDir);
  } catch (error) {
    showError(error);
  }
}

async function openDialog() {
  try {
    const file = await invoke('open_file');
    if (file === null) return;
    showFile(file);
    const cut = file.path.lastIndexOf('\\');
    if (cut > 0) loadDir(file.path.slice(0, cut));
  } catch (error) {
    showError(error);
  }
}

// Goes up only to a named folder: a parent that is the list of drives ('') is reached by the
// list's ".." row alone.
async function goUp() {
  try {
    const listing = await invoke('list_dir', { path: currentDir });
    if (typeof listing.parent === 'string' && listing.parent !== '') loadDir(listing.parent);
  } catch (error) {
    showError(error);
  }
}

const SHORTCUTS = new Map([['n', newFile], ['o', openDialog], ['s', saveCurrent]]);

function onShortcut(event) {
  if (!event.ctrlKey && !event.metaKey) return;
  const action = SHORTCUTS.get(String(event.key).toLowerCase());
  if (!action) return;
  event.preventDefault();
  action();
}

document.getElementById('btnNew').addEventListener('click', newFile);
document.getElementById('btnOpen').addEventListener('click', openDialog);
document.getElementById('btnSave').addEventListener('click', saveCurrent);
document.getElementById('btnSaveAs').addEventListener('click', saveAs);
document.getElementById('btnDelete').addEventListener('click', deleteCurrent);
document.getElementById('btnRefresh').addEventListener('click', () => loadDir(currentDir));
document.getElementById('btnUp').addEventListener('click', goUp);
editorEl.addEventListener('input', () => {
  dirty = true;
  refreshTitle();
});
window.addEventListener('keydown', onShortcut);

editorEl.focus();
loadDir('');
