// Makes the site's scripts small, in place: comments and spaces out, local names shortened.
// Parsed with acorn (any syntax node understands), printed with the terser that Emscripten ships
// (its parser lags behind the language; its printer and name mangler are enough here).
//
// usage: node scripts/minify-web.js [--program] FILE.js... | --html FILE.html
//   --program: the program's viewer.js, a script of Emscripten's whose top-level names are its
//              own (the page reaches it through Module alone): those are shortened too, and its
//              top-level functions that nothing calls are left out.
//   --html:    the inline scripts and the style sheet of a page, its comments left out.
//   --keep-constants: top-level constants of plain values stay as written (sw.js: its version
//              and its list of files, which whoever looks at a site reads there).
// Needs NODE_PATH to reach acorn (Debian: /usr/share/nodejs) and EMSCRIPTEN_ROOT (or emcc on the
// PATH) for terser.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const childProcess = require('node:child_process');

function emscriptenRoot() {
  if (process.env.EMSCRIPTEN_ROOT) return process.env.EMSCRIPTEN_ROOT;
  const emcc = childProcess.execFileSync('sh', ['-c', 'command -v emcc'], { encoding: 'utf8' }).trim();
  return path.dirname(fs.realpathSync(emcc));
}
const acorn = require('acorn');
const terser = require(path.join(emscriptenRoot(), 'third_party', 'terser', 'terser.js'));

function minify(source, { program = false } = {}) {
  const tree = terser.AST_Node.from_mozilla_ast(acorn.parse(source, { ecmaVersion: 'latest', sourceType: 'script' }));
  if (program) {
    // Unused top-level functions go, until none is left (one may have been the last caller of
    // another).
    for (;;) {
      tree.figure_out_scope({});
      const before = tree.body.length;
      tree.body = tree.body.filter((node) => !(node instanceof terser.AST_Defun) ||
        node.name.definition().references.length > 0);
      if (tree.body.length === before) break;
    }
  }
  tree.figure_out_scope({});
  tree.compute_char_frequency({});
  tree.mangle_names({ toplevel: program, reserved: ['Module'] });
  return tree.print_to_string({ ascii_only: false, comments: false, semicolons: true });
}

// The script with its top-level constants of plain values as written, the rest minified.
function minifyKeepingConstants(source) {
  const plain = (node) => node && (node.type === 'Literal' ||
    (node.type === 'ArrayExpression' && node.elements.every((e) => e && e.type === 'Literal')));
  const kept = (node) => node.type === 'VariableDeclaration' && node.kind === 'const' &&
    node.declarations.every((d) => d.id.type === 'Identifier' && plain(d.init));
  let out = '', from = 0;
  for (const node of acorn.parse(source, { ecmaVersion: 'latest', sourceType: 'script' }).body) {
    if (!kept(node)) continue;
    if (source.slice(from, node.start).trim()) out += minify(source.slice(from, node.start));
    out += source.slice(node.start, node.end);
    from = node.end;
  }
  return out + (source.slice(from).trim() ? minify(source.slice(from)) : '');
}

const args = process.argv.slice(2);
try {
  if (args[0] === '--html') {
    const file = args[1];
    const page = fs.readFileSync(file, 'utf8').replace(/<!--[\s\S]*?-->\n?/g, '')
      .replace(/<script>([\s\S]*?)<\/script>/g, (all, code) => '<script>' + minify(code) + '</script>')
      .replace(/<style>([\s\S]*?)<\/style>/g, (all, css) => '<style>' + css.replace(/\/\*[\s\S]*?\*\//g, '')
        .replace(/\s*\n\s*/g, ' ').replace(/\s*([{};,>])\s*/g, '$1').trim() + '</style>');
    fs.writeFileSync(file, page);
  } else if (args[0] === '--keep-constants') {
    for (const file of args.slice(1)) fs.writeFileSync(file, minifyKeepingConstants(fs.readFileSync(file, 'utf8')) + '\n');
  } else {
    const program = args[0] === '--program';
    for (const file of program ? args.slice(1) : args) {
      fs.writeFileSync(file, minify(fs.readFileSync(file, 'utf8'), { program }) + '\n');
    }
  }
} catch (e) {
  console.error('minify-web: ' + (e.message || e) + (e.loc ? ' at line ' + e.loc.line : ''));
  process.exit(1);
}
