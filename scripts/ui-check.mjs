// Copies the web UI's libraries from the pinned npm packages into ui/vendor/, or checks the UI:
//
//   node scripts/ui-check.mjs          write ui/vendor/ from node_modules/
//   node scripts/ui-check.mjs --check  compare ui/vendor/ with node_modules/ and the pins, add up
//                                      what ui/ serves, and look for code that builds markup from
//                                      strings; exits 1 on a problem
//
// The size budget: the window's shell (everything ui/ serves except the screen modules) stays
// under 400 KB, and each screen module under 32 KB. Screens are imported only when opened, so
// the first render pays for the shell and one screen, however many screens there are. The
// total of everything served is printed too.
//
// A copy is the package's file with two changes only: the bare import names between the vendored
// modules become relative paths (the page has no import map and no bundler), and the source-map
// comment is dropped (the maps are not shipped). Each package's licence is copied beside it.
import { readFileSync, writeFileSync, readdirSync, statSync, mkdirSync, existsSync } from 'node:fs';
import { join, dirname, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const vendor = join(root, 'ui', 'vendor');
const kShellLimit = 400 * 1024;
const kScreenLimit = 32 * 1024;

// Every vendored file: its package, its path inside the package and its name in ui/vendor/.
const files = [
  { pkg: 'preact', from: 'dist/preact.mjs', to: 'preact.js' },
  { pkg: 'preact', from: 'hooks/dist/hooks.mjs', to: 'preact-hooks.js' },
  { pkg: '@preact/signals-core', from: 'dist/signals-core.mjs', to: 'signals-core.js' },
  { pkg: '@preact/signals', from: 'dist/signals.mjs', to: 'signals.js' },
  { pkg: 'htm', from: 'dist/htm.mjs', to: 'htm.js' },
  { pkg: 'uplot', from: 'dist/uPlot.iife.min.js', to: 'uplot.js' },
  { pkg: 'uplot', from: 'dist/uPlot.min.css', to: 'uplot.css' },
  { pkg: 'lightweight-charts', from: 'dist/lightweight-charts.standalone.production.mjs', to: 'lightweight-charts.js' },
];
const packages = [...new Set(files.map((f) => f.pkg))];
const licenceName = (pkg) => `LICENSE.${pkg.replace(/^@/, '').replace(/\//g, '-')}.txt`;
const imports = {
  'preact': './preact.js',
  'preact/hooks': './preact-hooks.js',
  '@preact/signals-core': './signals-core.js',
};

function vendored(text) {
  let out = text.replace(/(\bfrom\s*|\bimport\s*)(["'])([^"']+)\2/g,
    (all, head, quote, name) => (name in imports ? `${head}${quote}${imports[name]}${quote}` : all));
  out = out.replace(/\n?\/\/# sourceMappingURL=\S*\s*$/, '\n');
  return out;
}

function pinned() {
  const manifest = JSON.parse(readFileSync(join(root, 'package.json'), 'utf8'));
  const lock = JSON.parse(readFileSync(join(root, 'package-lock.json'), 'utf8'));
  const problems = [];
  const versions = {};
  for (const pkg of packages) {
    const want = (manifest.devDependencies || {})[pkg] ?? (manifest.dependencies || {})[pkg];
    const locked = lock.packages?.[`node_modules/${pkg}`]?.version;
    let installed = null;
    try {
      installed = JSON.parse(readFileSync(join(root, 'node_modules', pkg, 'package.json'), 'utf8')).version;
    } catch { /* reported below */ }
    if (!want || !/^\d+\.\d+\.\d+$/.test(want)) problems.push(`${pkg} is not pinned to one version in package.json`);
    else if (locked !== want) problems.push(`${pkg}: package.json pins ${want}, package-lock.json holds ${locked}`);
    else if (installed !== want) problems.push(`${pkg}: ${want} is pinned but node_modules holds ${installed} (run scripts/setup.sh)`);
    versions[pkg] = want;
  }
  return { problems, versions };
}

function expected() {
  const out = new Map();
  for (const f of files) {
    const text = readFileSync(join(root, 'node_modules', f.pkg, f.from), 'utf8');
    out.set(f.to, f.to.endsWith('.js') ? vendored(text) : text);
  }
  for (const pkg of packages) out.set(licenceName(pkg), readFileSync(join(root, 'node_modules', pkg, 'LICENSE'), 'utf8'));
  return out;
}

// Outside text must reach the page as text: no screen may hand a string to the HTML parser.
const kMarkupSinks = /\.(innerHTML|outerHTML)\s*[+]?=|insertAdjacentHTML\s*\(|document\.write(ln)?\s*\(|dangerouslySetInnerHTML\s*[=:]|createContextualFragment\s*\(|DOMParser/;

function ownScripts(dir) {
  const out = [];
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) { if (name !== 'vendor') out.push(...ownScripts(path)); }
    else if (/\.(js|html)$/.test(name)) out.push(path);
  }
  return out;
}

// Sizes of the files ui/ serves, by path relative to ui/.
function servedFiles(dir, out = new Map()) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) servedFiles(path, out);
    else out.set(relative(join(root, 'ui'), path), statSync(path).size);
  }
  return out;
}

const isScreenModule = (path) => /^screens\/[^/]+\.js$/.test(path) && path !== 'screens/registry.js';

const { problems, versions } = pinned();
if (process.argv.includes('--check')) {
  if (!problems.length) {
    const want = expected();
    for (const [name, text] of want) {
      const path = join(vendor, name);
      if (!existsSync(path)) problems.push(`ui/vendor/${name} is missing`);
      else if (readFileSync(path, 'utf8') !== text) problems.push(`ui/vendor/${name} differs from its pinned package`);
    }
    for (const name of readdirSync(vendor)) {
      if (!want.has(name)) problems.push(`ui/vendor/${name} comes from no pinned package`);
    }
  }
  for (const file of ownScripts(join(root, 'ui'))) {
    const lines = readFileSync(file, 'utf8').split('\n');
    lines.forEach((line, i) => {
      if (kMarkupSinks.test(line)) problems.push(`${relative(root, file)}:${i + 1} builds markup from a string`);
    });
  }
  const served = servedFiles(join(root, 'ui'));
  let shell = 0, total = 0, screens = 0;
  for (const [path, size] of served) {
    total += size;
    if (!isScreenModule(path)) { shell += size; continue; }
    screens += 1;
    if (size > kScreenLimit) problems.push(`ui/${path} is ${size} bytes, more than ${kScreenLimit} for one screen`);
  }
  const kb = (n) => (n / 1024).toFixed(1);
  console.log(`the UI serves ${total} bytes: the shell ${kb(shell)} KB of ${kShellLimit / 1024} KB, ${screens} screens ${kb(total - shell)} KB`);
  if (shell > kShellLimit) problems.push(`the window's shell adds up to ${shell} bytes, more than ${kShellLimit}`);
  for (const p of problems) console.error(p);
  console.log(problems.length ? `0 passed, ${problems.length} failed` : `no markup from strings; ${files.length} vendored files match ${Object.entries(versions).map(([p, v]) => `${p}@${v}`).join(', ')}`);
  process.exit(problems.length ? 1 : 0);
}
if (problems.length) {
  for (const p of problems) console.error(p);
  process.exit(1);
}
mkdirSync(vendor, { recursive: true });
for (const [name, text] of expected()) {
  writeFileSync(join(vendor, name), text);
  console.log(`wrote ${relative(root, join(vendor, name))}`);
}
