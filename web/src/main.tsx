import { render } from 'preact';
import './styles.css';
import { Coquille } from './interface/coquille/Coquille';

const racine = document.getElementById('root');
if (racine) render(<Coquille />, racine);
