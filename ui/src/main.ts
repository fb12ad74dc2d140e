import { createApp } from 'vue';
import App from './App.vue';
import { createCatalogue } from './i18n';
import './styles/index.css';

createApp(App).use(createCatalogue()).mount('#app');

document.addEventListener('DOMContentLoaded', () => {
  document.addEventListener('contextmenu', (event) => event.preventDefault());
});
