import { defineConfig } from 'vite';

// Page servie depuis le magasin embarqué (kaldra://app/) et depuis le serveur Wi-Fi :
// chemins relatifs, un seul script module et une seule feuille de style au départ.
export default defineConfig({
  base: './',
  oxc: { jsx: { runtime: 'automatic', importSource: 'preact' } },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2020',
    // Navigateurs qui connaissent tous system-ui : sans cela, le minificateur CSS déplie
    // system-ui en une pile de repli (BlinkMacSystemFont, Roboto, Noto Sans…) que la police
    // de base de l'application ne nomme pas.
    cssTarget: ['chrome87', 'edge88', 'firefox92', 'safari14'],
    assetsInlineLimit: 0,
    modulePreload: false,
  },
  test: {
    include: ['tests/**/*.test.ts'],
    environment: 'node',
    // Plusieurs essais dérivent de vrais secrets (PBKDF2, 600 000 tours) : sur une machine
    // partagée et chargée, 5 s ne suffisent pas toujours. Aucun essai ne mesure une durée ici.
    testTimeout: 60_000,
  },
});
