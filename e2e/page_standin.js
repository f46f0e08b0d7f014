// Stands in for the host's API object in a plain browser, before any script of the file-manager
// page runs. It answers the page's commands from a small tree of drives, folders and files, in the
// shapes the page expects, and lets a test look at and steer the calls through window.__standin:
//   calls             every call as {cmd, args, noArgs}
//   files             path -> text of every file
//   dialog            what the next save_file or open_file dialog gives: a path, or null (cancelled)
//   refuse[cmd]       a text: every call of cmd is rejected with it
//   answer[cmd]       a function(args) whose result (or thrown text) replaces the tree's answer
//   hold(cmd)         keeps the replies of cmd until release(cmd[, rejection]) lets the first one go
// Commands listed after "#hold=" in the page address are held from the start.
(function () {
  'use strict';

  const folders = {
    '': { parent: null, children: ['C:\\', 'D:\\'] },
    'C:\\': { parent: '', children: ['C:\\Docs', 'C:\\Vide', 'C:\\notes.txt'] },
    'C:\\Docs': { parent: 'C:\\', children: ['C:\\Docs\\Projets', 'C:\\Docs\\lettre.txt', 'C:\\Docs\\liste.md'] },
    'C:\\Docs\\Projets': { parent: 'C:\\Docs', children: ['C:\\Docs\\Projets\\plan.txt'] },
    'C:\\Vide': { parent: 'C:\\', children: [] },
    'D:\\': { parent: '', children: [] },
  };
  const files = {
    'C:\\notes.txt': 'x'.repeat(1536),
    'C:\\Docs\\lettre.txt': 'Bonjour,\nvoici la lettre.\n',
    'C:\\Docs\\liste.md': '| a | b |\n',
    'C:\\Docs\\Projets\\plan.txt': 'plan',
  };

  const standin = {
    calls: [],
    files,
    folders,
    dialog: null,
    refuse: {},
    answer: {},
    held: [],
    holding: new Set(),
    hold(cmd) { this.holding.add(cmd); },
    release(cmd, rejection) {
      const index = this.held.findIndex((call) => call.cmd === cmd);
      if (index < 0) throw new Error('no held call of ' + cmd);
      const [call] = this.held.splice(index, 1);
      if (rejection !== undefined) call.reject(rejection);
      else settle(call);
    },
    heldCount(cmd) { return this.held.filter((call) => call.cmd === cmd).length; },
  };

  const holdFromStart = /#hold=([\w,]+)/.exec(location.hash);
  if (holdFromStart) holdFromStart[1].split(',').forEach((cmd) => standin.hold(cmd));

  const utf8Length = (text) => new TextEncoder().encode(text).length;
  const nameOf = (path) => (folders[path] && /^[A-Z]:\\$/.test(path) ? path : path.split('\\').pop());
  const folderOf = (path) => path.slice(0, path.lastIndexOf('\\')) || path;

  function listing(path) {
    const folder = folders[path];
    if (!folder) throw 'Dossier introuvable : ' + path;
    const items = folder.children.map((child) => ({
      name: nameOf(child),
      path: child,
      is_dir: child in folders,
      size: child in folders ? 0 : utf8Length(files[child]),
    }));
    return { path, parent: folder.parent, items };
  }

  function read(path) {
    if (!(path in files)) throw 'Fichier introuvable : ' + path;
    return { path, content: files[path] };
  }

  function addFile(path, content) {
    if (!(path in files)) {
      const folder = folders[folderOf(path)];
      if (folder) folder.children.push(path);
    }
    files[path] = content;
  }

  const commands = {
    list_dir: (args) => listing(args.path),
    read_text_file: (args) => read(args.path),
    write_text_file: (args) => { addFile(args.path, args.content); return null; },
    save_file: (args) => {
      if (standin.dialog !== null) addFile(standin.dialog, args.content);
      return standin.dialog;
    },
    create_text_file: (args) => {
      const path = args.dir.endsWith('\\') ? args.dir + args.name : args.dir + '\\' + args.name;
      if (path in files) throw 'Le fichier existe deja : ' + path;
      addFile(path, '');
      return path;
    },
    delete_file: (args) => {
      if (!(args.path in files)) throw 'Fichier introuvable : ' + args.path;
      delete files[args.path];
      for (const folder of Object.values(folders)) {
        folder.children = folder.children.filter((child) => child !== args.path);
      }
      return null;
    },
    open_file: () => (standin.dialog === null ? null : read(standin.dialog)),
  };

  // Answers as the bridge does: later, with a fresh copy of the value, rejecting with a text.
  function settle(call) {
    try {
      if (call.cmd in standin.refuse) throw standin.refuse[call.cmd];
      const handler = standin.answer[call.cmd] || commands[call.cmd];
      if (!handler) throw 'Command ' + call.cmd + ' not allowed by ACL';
      const value = handler(call.args === undefined ? {} : call.args);
      call.resolve(JSON.parse(JSON.stringify(value === undefined ? null : value)));
    } catch (error) {
      call.reject(error);
    }
  }

  function invoke(cmd, args) {
    const copy = args === undefined ? null : JSON.parse(JSON.stringify(args));
    standin.calls.push({ cmd, args: copy, noArgs: args === undefined });
    return new Promise((resolve, reject) => {
      const call = { cmd, args: copy === null ? undefined : copy, resolve, reject };
      if (standin.holding.has(cmd)) standin.held.push(call);
      else setTimeout(() => settle(call), 0);
    });
  }

  window.__standin = standin;
  window.__SARVEX__ = Object.freeze({ core: Object.freeze({ invoke }) });
})();
