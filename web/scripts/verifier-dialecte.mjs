// Dialecte de web/src, vérifié par le compilateur TypeScript (sans rien écrire) :
// - fonctions de module en snake_case (composants en PascalCase, crochets `useX`, noms fixés de
//   l'extérieur dans NOMS_IMPOSES) ;
// - noms de fichiers en kebab-case, PascalCase pour un fichier de composant (.tsx) ;
// - aucun fichier qui fait suivre un autre module (`export … from './…'`), sauf la porte du noyau ;
// - aucun second nom (`export { a as b }`, `export const B = a`) ;
// - aucun export que personne n'importe (web/src, web/tests, e2e, bench) ;
// - aucun import de preact/compat (ou de react, qu'il remplace) : charger ce module change pour
//   toute la page les événements des champs (onChange à chaque frappe, focusin/focusout).
// Sortie : la liste des fautes, code 1 s'il y en a.
import ts from 'typescript';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const WEB = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const SRC = path.join(WEB, 'src');

/** Noms venus d'ailleurs (format de fichier, bibliothèque) qui gardent leur forme. */
const NOMS_IMPOSES = new Set(['contenuBase64']);
/**
 * Les portes reprennent sous leur nom ce qu'elles ouvrent : le noyau (fiches), la base locale (sa
 * connexion), les documents (lus en entier par les bancs).
 */
const PORTES = new Set(['donnees/noyau.ts', 'donnees/base.ts', 'documents/index.ts']);
/** Points d'entrée : chargés par la page ou par un travailleur, pas importés par leur nom. */
const ENTREES = new Set(['main.tsx']);

const lu = ts.readConfigFile(path.join(WEB, 'tsconfig.json'), ts.sys.readFile);
const config = ts.parseJsonConfigFileContent(lu.config, ts.sys, WEB);
const banc = path.join(WEB, '..', 'bench');
const fichiersBanc = fs.existsSync(banc) ? fs.readdirSync(banc).filter((f) => /\.tsx?$/.test(f)).map((f) => path.join(banc, f)) : [];
const programme = ts.createProgram([...config.fileNames, ...fichiersBanc], config.options);
const verif = programme.getTypeChecker();

const fautes = [];
const rel = (f) => path.relative(SRC, f).split(path.sep).join('/');
const dansSrc = (f) => f.startsWith(SRC + path.sep);
const sources = programme.getSourceFiles().filter((sf) => !sf.isDeclarationFile && !sf.fileName.includes('node_modules'));
const ou = (sf, n) => `${rel(sf.fileName)}:${sf.getLineAndCharacterOfPosition(n.getStart(sf)).line + 1}`;

const SNAKE = /^[a-z][a-z0-9]*(_[a-z0-9]+)*$/;
const PASCAL = /^[A-Z][A-Za-z0-9]*$/;
const CROCHET = /^use[A-Z][A-Za-z0-9]*$/;
const KEBAB = /^[a-z][a-z0-9]*(-[a-z0-9]+)*$/;

function nom_de_fonction_permis(nom) {
  return SNAKE.test(nom) || PASCAL.test(nom) || CROCHET.test(nom) || NOMS_IMPOSES.has(nom);
}

const estFonction = (init) => init && (ts.isArrowFunction(init) || ts.isFunctionExpression(init));
const exporte = (n) => (ts.getCombinedModifierFlags(n) & ts.ModifierFlags.Export) !== 0;

for (const sf of sources.filter((s) => dansSrc(s.fileName))) {
  const r = rel(sf.fileName);
  // Noms de fichiers.
  const base = path.basename(r).replace(/\.(tsx?|d\.ts)$/, '');
  if (!KEBAB.test(base) && !(r.endsWith('.tsx') && PASCAL.test(base))) fautes.push(`nom de fichier : ${r} (kebab-case, ou PascalCase pour un composant)`);

  for (const st of sf.statements) {
    // Fonctions de module.
    if (ts.isFunctionDeclaration(st) && st.name && !nom_de_fonction_permis(st.name.text)) fautes.push(`fonction hors dialecte : ${st.name.text} (${ou(sf, st)})`);
    if (ts.isVariableStatement(st)) {
      for (const d of st.declarationList.declarations) {
        if (!ts.isIdentifier(d.name)) continue;
        if (estFonction(d.initializer) && !nom_de_fonction_permis(d.name.text)) fautes.push(`fonction hors dialecte : ${d.name.text} (${ou(sf, d)})`);
        // Second nom : une constante exportée qui n'est qu'un autre nom d'une valeur existante.
        if (exporte(st) && d.initializer && ts.isIdentifier(d.initializer)) fautes.push(`second nom : ${d.name.text} = ${d.initializer.text} (${ou(sf, d)})`);
      }
    }
    // Faire suivre : re-export d'un de nos modules, ou sous un autre nom.
    if (ts.isExportDeclaration(st)) {
      const cible = st.moduleSpecifier && ts.isStringLiteral(st.moduleSpecifier) ? st.moduleSpecifier.text : null;
      if (cible && cible.startsWith('.') && !PORTES.has(r)) fautes.push(`fait suivre ${cible} : ${ou(sf, st)} (importer depuis le module qui définit le nom)`);
      if (st.exportClause && ts.isNamedExports(st.exportClause)) {
        for (const e of st.exportClause.elements) if (e.propertyName && e.propertyName.text !== e.name.text) fautes.push(`second nom : ${e.propertyName.text} exporté comme ${e.name.text} (${ou(sf, st)})`);
      }
    }
  }
}

// Exports importés quelque part : symbole déclaré d'origine (au travers des alias et re-exports).
const utilises = new Set();
const modulesEntiers = new Set();
const origine = (s) => (s && s.flags & ts.SymbolFlags.Alias ? verif.getAliasedSymbol(s) : s);
function module_de(sf, specifieur) {
  const r = ts.resolveModuleName(specifieur, sf.fileName, config.options, ts.sys).resolvedModule;
  return r ? path.resolve(r.resolvedFileName) : null;
}
for (const sf of sources) {
  const visite = (n) => {
    if (ts.isImportSpecifier(n) || ts.isExportSpecifier(n)) {
      const s = verif.getSymbolAtLocation(n.propertyName ?? n.name);
      const o = origine(s);
      if (o) utilises.add(o);
    }
    if (ts.isImportClause(n) && n.name) {
      const o = origine(verif.getSymbolAtLocation(n.name));
      if (o) utilises.add(o);
    }
    if ((ts.isNamespaceImport(n) || ts.isNamespaceExport(n)) && n.parent) {
      const decl = ts.isNamespaceImport(n) ? n.parent.parent : n.parent;
      if (decl.moduleSpecifier && ts.isStringLiteral(decl.moduleSpecifier)) {
        const m = module_de(sf, decl.moduleSpecifier.text);
        if (m) modulesEntiers.add(m);
      }
    }
    // import('…') et typeof import('…') : le module entier.
    if (ts.isCallExpression(n) && n.expression.kind === ts.SyntaxKind.ImportKeyword && n.arguments[0] && ts.isStringLiteral(n.arguments[0])) {
      const m = module_de(sf, n.arguments[0].text);
      if (m) modulesEntiers.add(m);
    }
    if (ts.isImportTypeNode(n) && ts.isLiteralTypeNode(n.argument) && ts.isStringLiteral(n.argument.literal)) {
      const m = module_de(sf, n.argument.literal.text);
      if (m) modulesEntiers.add(m);
    }
    if (ts.isExportDeclaration(n) && !n.exportClause && n.moduleSpecifier && ts.isStringLiteral(n.moduleSpecifier)) {
      // export * : ce que le module reprend compte quand on l'importe de lui ; on suit à la fin.
    }
    ts.forEachChild(n, visite);
  };
  visite(sf);
}
// Un module lu en entier par une porte (export *) ou par un espace de noms : tous ses exports servent.
let change = true;
while (change) {
  change = false;
  for (const sf of sources) {
    if (!modulesEntiers.has(path.resolve(sf.fileName))) continue;
    for (const st of sf.statements) {
      if (ts.isExportDeclaration(st) && !st.exportClause && st.moduleSpecifier && ts.isStringLiteral(st.moduleSpecifier)) {
        const m = module_de(sf, st.moduleSpecifier.text);
        if (m && !modulesEntiers.has(m)) {
          modulesEntiers.add(m);
          change = true;
        }
      }
    }
  }
}
for (const sf of sources.filter((s) => dansSrc(s.fileName))) {
  const r = rel(sf.fileName);
  if (ENTREES.has(r) || modulesEntiers.has(path.resolve(sf.fileName))) continue;
  const s = verif.getSymbolAtLocation(sf);
  if (!s) continue;
  for (const e of verif.getExportsOfModule(s)) {
    const o = origine(e);
    const decl = o?.declarations?.[0];
    // Seuls les noms déclarés dans ce fichier (un re-export compte pour sa source).
    if (!decl || path.resolve(decl.getSourceFile().fileName) !== path.resolve(sf.fileName)) continue;
    if (!utilises.has(o)) fautes.push(`export inutilisé : ${e.name} (${ou(sf, decl)})`);
  }
}

const INTERDITS = /^(preact\/compat|react|react-dom)(\/|$)/;
for (const sf of sources.filter((s) => dansSrc(s.fileName))) {
  const visite = (n) => {
    const chemin =
      (ts.isImportDeclaration(n) || ts.isExportDeclaration(n)) && n.moduleSpecifier && ts.isStringLiteral(n.moduleSpecifier)
        ? n.moduleSpecifier.text
        : ts.isCallExpression(n) && n.expression.kind === ts.SyntaxKind.ImportKeyword && n.arguments[0] && ts.isStringLiteral(n.arguments[0])
          ? n.arguments[0].text
          : null;
    if (chemin && INTERDITS.test(chemin)) fautes.push(`import de ${chemin} (${ou(sf, n)}) : les crochets de preact/hooks suffisent`);
    ts.forEachChild(n, visite);
  };
  visite(sf);
}

if (fautes.length > 0) {
  console.error(fautes.join('\n'));
  console.error(`${fautes.length} écart(s) au dialecte de web/src.`);
  process.exit(1);
}
console.log(`Dialecte de web/src : ${sources.filter((s) => dansSrc(s.fileName)).length} fichiers, aucun écart.`);
