// Remet web/src dans son dialecte (voir verifier-dialecte.mjs), par le service de langage de
// TypeScript : chaque renommage suit toutes les références (web/src, web/tests, e2e, bench).
// Se relance sans risque après un rebase : ce qui est déjà dans le dialecte n'est pas touché.
//   node scripts/renommer-dialecte.mjs            seconds noms, imports qui passaient par un
//                                                 fichier qui fait suivre, fonctions, fichiers
//   node scripts/renommer-dialecte.mjs exports    retire le mot « export » de ce que personne n'importe
import ts from 'typescript';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const WEB = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const SRC = path.join(WEB, 'src');
const NOMS_IMPOSES = new Set(['contenuBase64']);
const PORTES = new Set(['donnees/noyau.ts', 'donnees/base.ts', 'documents/index.ts'].map((f) => path.join(SRC, f)));
const dansSrc = (f) => path.resolve(f).startsWith(SRC + path.sep);

function service() {
  const lu = ts.readConfigFile(path.join(WEB, 'tsconfig.json'), ts.sys.readFile);
  const config = ts.parseJsonConfigFileContent(lu.config, ts.sys, WEB);
  const banc = path.join(WEB, '..', 'bench');
  const fichiers = [...config.fileNames, ...fs.readdirSync(banc).filter((f) => /\.tsx?$/.test(f)).map((f) => path.join(banc, f))].map((f) => path.resolve(f));
  const contenus = new Map();
  const hote = {
    getScriptFileNames: () => fichiers,
    getScriptVersion: () => '1',
    getScriptSnapshot: (f) => {
      if (!fs.existsSync(f)) return undefined;
      if (!contenus.has(f)) contenus.set(f, fs.readFileSync(f, 'utf8'));
      return ts.ScriptSnapshot.fromString(contenus.get(f));
    },
    getCurrentDirectory: () => WEB,
    getCompilationSettings: () => config.options,
    getDefaultLibFileName: (o) => ts.getDefaultLibFilePath(o),
    fileExists: ts.sys.fileExists,
    readFile: ts.sys.readFile,
    readDirectory: ts.sys.readDirectory,
    directoryExists: ts.sys.directoryExists,
    getDirectories: ts.sys.getDirectories,
  };
  const ls = ts.createLanguageService(hote, ts.createDocumentRegistry());
  return { ls, fichiers, options: config.options };
}

/** Applique des modifications (fichier → [{debut, longueur, texte}]), de la fin vers le début. */
function appliquer(modifs) {
  let n = 0;
  for (const [f, liste] of modifs) {
    const uniques = new Map();
    for (const m of liste) uniques.set(`${m.debut}:${m.longueur}`, m);
    const triees = [...uniques.values()].sort((a, b) => b.debut - a.debut);
    let t = fs.readFileSync(f, 'utf8');
    let limite = Infinity;
    for (const m of triees) {
      if (m.debut + m.longueur > limite) throw new Error(`modifications qui se chevauchent dans ${f}`);
      t = t.slice(0, m.debut) + m.texte + t.slice(m.debut + m.longueur);
      limite = m.debut;
      n++;
    }
    fs.writeFileSync(f, t);
  }
  return n;
}

function ajouter(modifs, f, debut, longueur, texte) {
  const liste = modifs.get(f) ?? [];
  liste.push({ debut, longueur, texte });
  modifs.set(f, liste);
}

/** Renomme chaque déclaration (fichier, position) → nouveau nom, en une passe. */
function renommer(ls, demandes, modifs = new Map(), garderCles = false) {
  for (const { fichier, position, nouveau, sauf } of demandes) {
    // garderCles : une propriété abrégée `{ a }` devient `{ a: b }` (la clé de l'objet ne change pas).
    const lieux = ls.findRenameLocations(fichier, position, false, false, { providePrefixAndSuffixTextForRename: garderCles }) ?? [];
    for (const l of lieux) {
      if (sauf && path.resolve(l.fileName) === fichier && l.textSpan.start >= sauf[0] && l.textSpan.start < sauf[1]) continue;
      ajouter(modifs, path.resolve(l.fileName), l.textSpan.start, l.textSpan.length, (l.prefixText ?? '') + nouveau + (l.suffixText ?? ''));
    }
  }
  return appliquer(modifs);
}

function en_snake(nom) {
  return nom
    .replace(/([a-z0-9])([A-Z])/g, '$1_$2')
    .replace(/([A-Z]+)([A-Z][a-z])/g, '$1_$2')
    .toLowerCase();
}

// ---------- 1. Seconds noms : les références prennent le nom d'origine ----------
function seconds_noms() {
  const { ls } = service();
  const prog = ls.getProgram();
  const demandes = [];
  const retraits = new Map();
  for (const sf of prog.getSourceFiles().filter((s) => dansSrc(s.fileName))) {
    for (const st of sf.statements) {
      if (ts.isExportDeclaration(st) && st.exportClause && ts.isNamedExports(st.exportClause)) {
        for (const e of st.exportClause.elements) {
          if (e.propertyName && e.propertyName.text !== e.name.text) demandes.push({ fichier: path.resolve(sf.fileName), position: e.name.getStart(sf), nouveau: e.propertyName.text });
        }
      }
      if (ts.isVariableStatement(st) && st.modifiers?.some((m) => m.kind === ts.SyntaxKind.ExportKeyword)) {
        for (const d of st.declarationList.declarations) {
          if (ts.isIdentifier(d.name) && d.initializer && ts.isIdentifier(d.initializer) && st.declarationList.declarations.length === 1) {
            // La constante devient un simple « export { a } » du nom d'origine (repris à la source ensuite).
            demandes.push({ fichier: path.resolve(sf.fileName), position: d.name.getStart(sf), nouveau: d.initializer.text, sauf: [st.getStart(sf), st.getEnd()] });
            const local = sf.statements.some((x) => (ts.isFunctionDeclaration(x) || ts.isClassDeclaration(x)) && x.name?.text === d.initializer.text) ||
              sf.statements.some((x) => ts.isVariableStatement(x) && x.declarationList.declarations.some((y) => ts.isIdentifier(y.name) && y.name.text === d.initializer.text));
            // Le nom d'origine est de ce fichier : la constante disparaît, avec son commentaire.
            const debut = local ? st.getFullStart() : st.getStart(sf);
            ajouter(retraits, path.resolve(sf.fileName), debut, st.getEnd() - debut, local ? '' : `export { ${d.initializer.text} };`);
          }
        }
      }
    }
  }
  const n = renommer(ls, demandes, retraits);
  console.log(`seconds noms : ${demandes.length} nom(s), ${n} référence(s)`);
  return demandes.length;
}

// ---------- 2. Imports repris à la source ; fichiers qui font suivre retirés ----------
function relatif(de, vers) {
  let r = path.relative(path.dirname(de), vers).split(path.sep).join('/').replace(/\.(tsx?)$/, '');
  if (!r.startsWith('.')) r = './' + r;
  return r;
}

/** Noms importés d'un fichier (pour reconnaître un « export { a }; » qui ne fait que suivre). */
function importes(sf) {
  const r = new Set();
  for (const st of sf.statements)
    if (ts.isImportDeclaration(st) && st.importClause?.namedBindings && ts.isNamedImports(st.importClause.namedBindings))
      for (const e of st.importClause.namedBindings.elements) r.add(e.name.text);
  return r;
}

function imports_a_la_source() {
  const { ls } = service();
  const prog = ls.getProgram();
  const verif = prog.getTypeChecker();
  const modifs = new Map();
  let nImports = 0;
  const suivre = (sf) => !PORTES.has(path.resolve(sf.fileName)) && dansSrc(sf.fileName);
  for (const sf of prog.getSourceFiles().filter((s) => !s.isDeclarationFile && !s.fileName.includes('node_modules'))) {
    for (const st of sf.statements) {
      let elements;
      let type;
      if (ts.isImportDeclaration(st) && st.importClause?.namedBindings && ts.isNamedImports(st.importClause.namedBindings) && !st.importClause.name) {
        elements = st.importClause.namedBindings.elements;
        type = st.importClause.isTypeOnly ? 'import type' : 'import';
      } else if (ts.isExportDeclaration(st) && st.moduleSpecifier && st.exportClause && ts.isNamedExports(st.exportClause) && (PORTES.has(path.resolve(sf.fileName)) || !dansSrc(sf.fileName))) {
        elements = st.exportClause.elements;
        type = st.isTypeOnly ? 'export type' : 'export';
      } else continue;
      const cible = verif.getSymbolAtLocation(st.moduleSpecifier)?.valueDeclaration?.getSourceFile();
      if (!cible || !suivre(cible)) continue;
      // Chaque nom importé : le fichier qui le déclare.
      const parSource = new Map();
      let deplace = false;
      for (const e of elements) {
        const s = verif.getSymbolAtLocation(e.propertyName ?? e.name);
        const o = s && s.flags & ts.SymbolFlags.Alias ? verif.getAliasedSymbol(s) : s;
        const decl = o?.declarations?.[0]?.getSourceFile();
        const source = decl && dansSrc(decl.fileName) ? path.resolve(decl.fileName) : path.resolve(cible.fileName);
        if (source !== path.resolve(cible.fileName)) deplace = true;
        const texte = e.getText(sf);
        (parSource.get(source) ?? parSource.set(source, []).get(source)).push(texte);
      }
      if (!deplace) continue;
      const lignes = [...parSource].map(([source, noms]) => {
        // Que des types : « import type { … } ».
        const types = !type.endsWith(' type') && noms.every((x) => x.startsWith('type '));
        const liste = types ? noms.map((x) => x.slice(5)) : noms;
        return `${types ? type + ' type' : type} { ${liste.join(', ')} } from '${relatif(sf.fileName, source)}';`;
      });
      ajouter(modifs, path.resolve(sf.fileName), st.getStart(sf), st.getEnd() - st.getStart(sf), lignes.join('\n'));
      nImports++;
    }
  }
  appliquer(modifs);
  // Les re-exports de nos modules (hors porte) disparaissent ; un fichier qui ne faisait que suivre aussi.
  const { ls: ls2 } = service();
  const retraits = new Map();
  const aSupprimer = [];
  for (const sf of ls2.getProgram().getSourceFiles().filter((s) => dansSrc(s.fileName) && !PORTES.has(path.resolve(s.fileName)))) {
    let reste = 0;
    for (const st of sf.statements) {
      const reexport =
        ts.isExportDeclaration(st) &&
        ((st.moduleSpecifier && ts.isStringLiteral(st.moduleSpecifier) && st.moduleSpecifier.text.startsWith('.')) ||
          (!st.moduleSpecifier && st.exportClause && ts.isNamedExports(st.exportClause) && st.exportClause.elements.every((e) => importes(sf).has(e.name.text))));
      if (reexport) ajouter(retraits, path.resolve(sf.fileName), st.getFullStart(), st.getEnd() - st.getFullStart(), '');
      else reste++;
    }
    if (retraits.has(path.resolve(sf.fileName)) && reste === 0) aSupprimer.push(path.resolve(sf.fileName));
  }
  for (const f of aSupprimer) retraits.delete(f);
  appliquer(retraits);
  for (const f of aSupprimer) execFileSync('git', ['rm', '-q', '-f', f], { cwd: WEB });
  console.log(`imports repris à la source : ${nImports} ; fichiers qui faisaient suivre retirés : ${aSupprimer.map((f) => path.relative(SRC, f)).join(', ') || 'aucun'}`);
}

// ---------- 3. Fonctions de module en snake_case ----------
function fonctions() {
  const { ls } = service();
  const prog = ls.getProgram();
  const demandes = [];
  const pris = new Map();
  for (const sf of prog.getSourceFiles().filter((s) => dansSrc(s.fileName))) {
    const noms = new Set();
    const visite = (n) => {
      if (ts.isIdentifier(n)) noms.add(n.text);
      ts.forEachChild(n, visite);
    };
    visite(sf);
    pris.set(path.resolve(sf.fileName), noms);
  }
  for (const sf of prog.getSourceFiles().filter((s) => dansSrc(s.fileName))) {
    for (const st of sf.statements) {
      const decls = [];
      if (ts.isFunctionDeclaration(st) && st.name) decls.push(st.name);
      if (ts.isVariableStatement(st))
        for (const d of st.declarationList.declarations)
          if (ts.isIdentifier(d.name) && d.initializer && (ts.isArrowFunction(d.initializer) || ts.isFunctionExpression(d.initializer))) decls.push(d.name);
      for (const id of decls) {
        const nom = id.text;
        if (/^[a-z][a-z0-9]*(_[a-z0-9]+)*$/.test(nom) || /^[A-Z]/.test(nom) || /^use[A-Z]/.test(nom) || NOMS_IMPOSES.has(nom)) continue;
        const nouveau = en_snake(nom);
        // Un nom déjà présent dans un fichier qui verra le nouveau : à régler à la main.
        const lieux = ls.findRenameLocations(path.resolve(sf.fileName), id.getStart(sf), false, false) ?? [];
        const conflit = [...new Set(lieux.map((l) => path.resolve(l.fileName)))].find((f) => pris.get(f)?.has(nouveau));
        if (conflit) {
          console.log(`  laissé : ${nom} → ${nouveau} (déjà pris dans ${path.relative(WEB, conflit)})`);
          continue;
        }
        demandes.push({ fichier: path.resolve(sf.fileName), position: id.getStart(sf), nouveau, ancien: nom });
      }
    }
  }
  const n = renommer(ls, demandes, new Map(), true);
  // Une clé d'objet abrégée garde son nom : les objets que la page tend aux essais et aux bancs
  // (window.Kaldra…) restent lus sous les mêmes clés. Sauf les documents, étalés en entier
  // (`...documents`) dans l'objet des bancs : leurs lecteurs prennent les nouveaux noms.
  const documents = new Map(demandes.filter((d) => d.fichier.startsWith(path.join(SRC, 'documents') + path.sep)).map((d) => [d.ancien, d.nouveau]));
  const dehors = [path.join(WEB, '..', 'e2e'), path.join(WEB, '..', 'bench')].flatMap((d) => fs.readdirSync(d).filter((f) => /\.(ts|tsx|mjs)$/.test(f)).map((f) => path.join(d, f)));
  for (const f of dehors) {
    const avant = fs.readFileSync(f, 'utf8');
    if (!avant.includes('KaldraDocuments')) continue;
    const apres = avant.replace(/\.([a-z][A-Za-z0-9]*)\b/g, (tout, nom) => (documents.has(nom) ? '.' + documents.get(nom) : tout));
    if (apres !== avant) fs.writeFileSync(f, apres);
  }
  // Les commentaires qui citent une fonction entre accents graves la citent sous son nouveau nom.
  const tous = new Map(demandes.map((d) => [d.ancien, d.nouveau]));
  for (const sf of prog.getSourceFiles().filter((x) => dansSrc(x.fileName))) {
    const f = path.resolve(sf.fileName);
    const avant = fs.readFileSync(f, 'utf8');
    const apres = avant.replace(/`([a-z][A-Za-z0-9]*)(\(\)|\b)/g, (tout, nom, suite) => (tous.has(nom) ? '`' + tous.get(nom) + suite : tout));
    if (apres !== avant) fs.writeFileSync(f, apres);
  }
  console.log(`fonctions en snake_case : ${demandes.length} nom(s), ${n} référence(s)`);
}

// ---------- 4. Noms de fichiers en kebab-case (composants en PascalCase) ----------
function fichiers() {
  const { ls } = service();
  const prog = ls.getProgram();
  const renommes = [];
  for (const sf of prog.getSourceFiles().filter((s) => dansSrc(s.fileName))) {
    const f = path.resolve(sf.fileName);
    const ext = path.extname(f);
    const base = path.basename(f, ext);
    if (/^[a-z][a-z0-9]*(-[a-z0-9]+)*$/.test(base) || (ext === '.tsx' && /^[A-Z][A-Za-z0-9]*$/.test(base))) continue;
    const nouveau = path.join(path.dirname(f), en_snake(base).replace(/_/g, '-') + ext);
    renommes.push([f, nouveau]);
  }
  const modifs = new Map();
  for (const [a, b] of renommes) {
    for (const e of ls.getEditsForFileRename(a, b, {}, {})) for (const c of e.textChanges) ajouter(modifs, path.resolve(e.fileName), c.span.start, c.span.length, c.newText);
  }
  appliquer(modifs);
  for (const [a, b] of renommes) {
    execFileSync('git', ['mv', a, b], { cwd: WEB });
    // L'essai qui porte le nom du fichier le suit.
    const essai = path.join(WEB, 'tests', path.relative(SRC, path.dirname(a)), path.basename(a, path.extname(a)) + '.test.ts');
    if (fs.existsSync(essai)) execFileSync('git', ['mv', essai, path.join(path.dirname(essai), path.basename(b, path.extname(b)) + '.test.ts')], { cwd: WEB });
  }
  console.log(`fichiers renommés : ${renommes.map(([a, b]) => path.relative(SRC, a) + ' → ' + path.basename(b)).join(', ') || 'aucun'}`);
}

// ---------- 5. Exports que personne n'importe ----------
function exports_inutiles() {
  const sortie = (() => {
    try {
      execFileSync('node', [path.join(WEB, 'scripts/verifier-dialecte.mjs')], { cwd: WEB, encoding: 'utf8', stdio: 'pipe' });
      return '';
    } catch (e) {
      return String(e.stderr);
    }
  })();
  const modifs = new Map();
  let n = 0;
  for (const ligne of sortie.split('\n')) {
    const m = /^export inutilisé : (\S+) \((.+):(\d+)\)$/.exec(ligne);
    if (!m) continue;
    const f = path.join(SRC, m[2]);
    const texte = fs.readFileSync(f, 'utf8');
    const sf = ts.createSourceFile(f, texte, ts.ScriptTarget.Latest, true);
    for (const st of sf.statements) {
      const mod = st.modifiers?.find((x) => x.kind === ts.SyntaxKind.ExportKeyword);
      if (!mod) continue;
      const noms = ts.isVariableStatement(st) ? st.declarationList.declarations.map((d) => d.name.getText(sf)) : st.name ? [st.name.getText(sf)] : [];
      if (!noms.includes(m[1])) continue;
      if (ts.isVariableStatement(st) && st.declarationList.declarations.length > 1) continue;
      ajouter(modifs, f, mod.getStart(sf), mod.getEnd() - mod.getStart(sf) + 1, '');
      n++;
    }
  }
  appliquer(modifs);
  // Ce qui n'était exporté que pour rien et ne sert pas dans son fichier non plus : retiré.
  const { ls, fichiers } = service();
  const morts = new Map();
  for (const f of fichiers.filter(dansSrc)) {
    const inutilises = ls.getSemanticDiagnostics(f).concat(ls.getSuggestionDiagnostics(f)).filter((d) => d.code === 6133 || d.code === 6196);
    if (inutilises.length === 0) continue;
    const fix = ls.getCombinedCodeFix({ type: 'file', fileName: f }, 'unusedIdentifier_delete', {}, {});
    for (const c of fix.changes) for (const t of c.textChanges) ajouter(morts, path.resolve(c.fileName), t.span.start, t.span.length, t.newText);
  }
  console.log(`exports retirés : ${n} ; déclarations mortes retirées : ${appliquer(morts)}`);
}

// ---------- Imports devenus inutiles (un « export { a }; » retiré laissait son import) ----------
function imports_inutiles() {
  const { ls, fichiers } = service();
  const modifs = new Map();
  for (const f of fichiers.filter(dansSrc)) {
    const fix = ls.getCombinedCodeFix({ type: 'file', fileName: f }, 'unusedIdentifier_deleteImports', {}, {});
    for (const c of fix.changes) for (const t of c.textChanges) ajouter(modifs, path.resolve(c.fileName), t.span.start, t.span.length, t.newText);
  }
  console.log(`imports inutiles retirés : ${appliquer(modifs)}`);
}

const etape = process.argv[2] ?? 'tout';
if (etape === 'exports') {
  exports_inutiles();
  imports_inutiles();
}
else {
  seconds_noms();
  imports_a_la_source();
  imports_inutiles();
  fonctions();
  fichiers();
}
